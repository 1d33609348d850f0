// The building trigger: a named relay whose entity list stays empty in the game.
#include <gtest/gtest.h>

#include "mission/nodes/building_trigger.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// Checks the building trigger as a relay between nodes, by sending it messages and reading the
// journal that the recorder writes. Triggers go out under the node's own id, entity queries empty
// the caller's list, and a dump read into a second registry must bring back names and links.
class BuildingTriggerTest : public NodeFixture {};

TEST_F(BuildingTriggerTest, PassesTriggersOnEvenWhenDisabled) {
    auto* node = Add(new zrBuildingTrigger);
    Recorder* out = AddRecorder("out");
    node->targets = {out->GetId()};
    Trigger(node, 5);
    SendByte(node, msg::zrTriggerDisable);
    Trigger(node, 6);
    const std::string fired = "out trigger " + std::to_string(node->GetId());
    EXPECT_EQ(journal, (Journal{fired, fired}));
}

TEST_F(BuildingTriggerTest, AnswersEntityQueriesWithItsEmptyList) {
    auto* node = Add(new zrBuildingTrigger);
    // Filled beforehand, so the check shows that the node clears the list and does not merely add
    // nothing to it.
    TriggerTargets list = {7, 8};
    node->HandleMessage(msg::zrGetTriggerTarget.Hash(), &list, static_cast<int32_t>(sizeof list), 0);
    EXPECT_TRUE(list.empty());
    EXPECT_TRUE(Ask(node).empty());
}

TEST_F(BuildingTriggerTest, SavingAndLoadingKeepTheNameAndTheTargets) {
    auto* first = Add(new zrBuildingTrigger);
    auto* second = Add(new zrBuildingTrigger);
    first->name = u"Kiosk";
    second->name = u"Garage \u00e9";
    first->targets = {second->GetId()};
    // Only the first node is named as a root; the second gets into the dump through the target
    // link.
    const std::vector<uint8_t> bytes = DumpOf(registry, {first->GetId()});
    CountingEntityRegistry loaded;
    const std::vector<int32_t> roots = ReadDump(loaded, bytes);
    ASSERT_EQ(roots.size(), 1u);
    auto* read = dynamic_cast<zrBuildingTrigger*>(loaded.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->name, u"Kiosk");
    ASSERT_EQ(read->targets.size(), 1u);
    // Ids may differ in the new registry, so the link is followed and the target is recognised by
    // its name.
    auto* target = dynamic_cast<zrBuildingTrigger*>(loaded.FindById(static_cast<uint32_t>(read->targets[0])));
    ASSERT_NE(target, nullptr);
    EXPECT_EQ(target->name, u"Garage \u00e9");
    EXPECT_TRUE(read->entities.empty());
    ExpectSameAfterReadAndSave(bytes);
}

}  // namespace
}  // namespace zr::test
