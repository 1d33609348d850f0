// Without any pedestrian type (no folder under "Pedestrians") a creation node makes nothing and
// says so once.
#include <gtest/gtest.h>

#include "actors/pedestrians/pedestrian_type.h"
#include "core/base/file_system.h"
#include "mission/nodes/actors/pedestrian_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// How many captured lines hold the text.
inline int32_t CountLines(const LogCapture& log, const std::string& text) {
    int32_t n = 0;
    for (const std::string& line : log.Lines())
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

TEST(NoPedestrianTypesTest, ACreationNodeMakesNothingAndLogsOnce) {
    TempDir dir;
    Files().UnmountAll();
    Files().Mount(std::make_unique<DirectoryFileSystem>(dir.Path()));
    LogCapture log{3};
    CountingEntityRegistry registry;
    auto* node = new zrCreatePed;
    node->typeName = u"Civilian";
    registry.AddToSceneNewId(node);
    int32_t sender = 0;
    for (int32_t i = 0; i < 3; ++i)
        registry.SendById(static_cast<uint32_t>(node->GetId()), msg::zrTriggerMessage.Hash(), &sender, 4, 0);
    EXPECT_EQ(PedestrianTypeList::Count(), 0);
    EXPECT_TRUE(AskNode(&registry, node->GetId()).empty());
    EXPECT_EQ(CountLines(log, "there is no pedestrian type"), 1);
    DestroyAll(registry);
    Files().UnmountAll();
}

}  // namespace
}  // namespace zr::test
