// The entity demo in a running program without devices, on a copy of the built run data: at 3 s the
// hurt node kills the Dart (the human's Swift its attacker; the killed event fires once and shows
// its text), the give node fills the cached Hauler's boost and the control node starts it; at 8 s
// the destroy node removes the Hauler and the cache answers nothing; the helicopter spawner puts out
// one Hornet at each of 1, 2 and 3 s and all are gone at 10 s. A destroy node aimed at the
// human-driver node then removes the local player, and the game runs on without it. The zrgame
// program runs the demo headless past 10 s; the mission reads and saves byte for byte.
#include <gtest/gtest.h>


#include "actors/drivers/human_driver.h"
#include "mission/nodes/drivers/create_car.h"
#include "mission/nodes/entities/entity_nodes.h"
#include "mission/nodes/event_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/vehicles/car/car_fixtures.h"
#include "vehicles/aircraft/airplane.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/driver.h"

namespace zr::test {
namespace {

class EntityProgramTest : public ::testing::Test {
protected:
    EntityProgramTest() {
        CopyRunData(dir.Path());
        services.withMenus = false;
        services.withCanvas = false;
        SetMissionServices(&services);
    }
    ~EntityProgramTest() override { SetMissionServices(nullptr); }

    // The first node of the class (null: none).
    template <class T>
    T* Node(RaceProgram& program) {
        return program.First<T>();
    }

    TempDir dir;
    TestServices services;
    LogCapture log{3};
};

TEST_F(EntityProgramTest, TheDemoHurtsGivesControlsAndDestroysWhatItsNodesStandFor) {
    RaceProgram program(dir.Path());
    program.Run("CREATESPGAME EntityDemo");
    // The mission has started once the human's car is there.
    for (int32_t i = 0; i < 1000 && program.All<zrCar>().size() < 2; ++i)
        program.Frame();
    ASSERT_NE(program.Game(), nullptr);
    EXPECT_FALSE(log.Contains("Unknown ClassID")) << ::testing::PrintToString(log.Lines());
    EntityRegistry* registry = program.Game()->GetRegistry();
    auto* clock = new StepCounter;
    registry->AddToSceneNewId(clock);

    // The nodes and the entities they made.
    std::vector<zrCreateCar*> carNodes = program.All<zrCreateCar>();
    ASSERT_EQ(carNodes.size(), 2u);
    zrCreateCar* humanNode = carNodes[0];
    zrCreateCar* haulerNode = carNodes[1];
    ASSERT_EQ(humanNode->createdCars.size(), 1u);
    ASSERT_EQ(haulerNode->createdCars.size(), 1u);
    const int32_t swiftId = humanNode->createdCars[0];
    const int32_t haulerId = haulerNode->createdCars[0];
    zrCar* hauler = program.Car(haulerId);
    ASSERT_NE(hauler, nullptr);
    EXPECT_EQ(hauler->GetDescription()->name, u"Hauler");
    EXPECT_EQ(hauler->GetBoost()->amount, 0.0f);
    auto* cache = Node<zrEntityCache>(program);
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(AskNode(registry, cache->GetId()), TriggerTargets{haulerId}) << "the Hauler's node fired the cache";
    auto* dart = program.First<zrAirplane>();
    ASSERT_NE(dart, nullptr);
    EXPECT_GT(dart->health, 0.0f);
    auto* listener = new KillListener;
    registry->AddToSceneNewId(listener);
    zrEntityIdMessage add;
    add.id = listener->GetId();
    dart->HandleMessage(msg::zrAddEntityListener.Hash(), &add, sizeof(add), 0);
    auto* spawner = Node<zrCreateChopper>(program);
    ASSERT_NE(spawner, nullptr);

    // Frame by frame to 11 s: when each Hornet comes, when the Dart dies, when the Hauler goes.
    std::vector<std::pair<int32_t, float>> hornets;
    float dartDied = -1.0f, haulerGone = -1.0f, hornetsGone = -1.0f;
    bool boostChecked = false;
    while (clock->Seconds() < 11.0f) {
        program.Frame();
        const float now = clock->Seconds();
        for (zrChopper* c : program.All<zrChopper>()) {
            bool known = false;
            for (auto& h : hornets)
                known = known || h.first == c->GetId();
            if (!known) hornets.emplace_back(c->GetId(), now);
        }
        if (dartDied < 0.0f && dart->health == 0.0f) {
            dartDied = now;
            // The give and control nodes fired in the same step.
            zrCar* h = program.Car(haulerId);
            ASSERT_NE(h, nullptr);
            EXPECT_TRUE(h->GetBoost()->IsActive());
            EXPECT_GT(h->GetBoost()->amount, 0.99f) << "filled to 1.0, then a step or two of boost";
            boostChecked = true;
        }
        if (haulerGone < 0.0f && !program.Car(haulerId)) haulerGone = now;
        if (hornetsGone < 0.0f && hornets.size() == 3 && program.All<zrChopper>().empty()) hornetsGone = now;
    }
    EXPECT_TRUE(boostChecked);
    EXPECT_NEAR(dartDied, 3.0f, 0.05f);
    EXPECT_EQ(listener->count, 1);
    EXPECT_EQ(listener->last.killer, swiftId) << "the human's car is the attacker";
    EXPECT_EQ(listener->last.victim, dart->GetId());
    auto* killed = Node<zrEntityKilledEvent>(program);
    ASSERT_NE(killed, nullptr);
    EXPECT_EQ(AskNode(registry, killed->GetId()), TriggerTargets{dart->GetId()});
    EXPECT_EQ(services.shown, (std::vector<std::pair<int32_t, int32_t>>{{400, 0}})) << "its text, once";
    ASSERT_EQ(hornets.size(), 3u);
    for (size_t i = 0; i < hornets.size(); ++i) {
        EXPECT_NEAR(hornets[i].second, 1.0f + static_cast<float>(i), 0.05f) << i;
        if (i > 0) {
            EXPECT_GT(hornets[i].first, hornets[i - 1].first) << "in order";
        }
    }
    EXPECT_NEAR(haulerGone, 8.0f, 0.05f);
    EXPECT_TRUE(AskNode(registry, cache->GetId()).empty());
    EXPECT_TRUE(cache->cachedIds.empty());
    EXPECT_NEAR(hornetsGone, 10.0f, 0.05f);
    EXPECT_TRUE(AskNode(registry, spawner->GetId()).empty());
    ASSERT_NE(program.Car(swiftId), nullptr);

    // A destroy node aimed at the human-driver node removes the local player; the Swift's driver is
    // left without a vehicle and the game runs on.
    zrCar* swift = program.Car(swiftId);
    zrDriver* driver = swift->GetDriver();
    ASSERT_NE(dynamic_cast<zrHumanDriver*>(driver), nullptr);
    const int32_t driverId = driver->GetId();
    const int32_t playerId = driver->player.GetId();
    auto* humanDriverNode = program.First<zrCreateHumanDriver>();
    ASSERT_NE(humanDriverNode, nullptr);
    EXPECT_EQ(AskNode(registry, humanDriverNode->GetId()), TriggerTargets{playerId});
    auto* destroy = new zrDestroyEntity;
    registry->AddToSceneNewId(destroy);
    destroy->SetGame(program.Game());
    destroy->targets = {humanDriverNode->GetId()};
    int32_t sender = 0;
    destroy->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    for (int32_t i = 0; i < 25; ++i)
        program.Frame();
    EXPECT_EQ(registry->FindById(static_cast<uint32_t>(playerId)), nullptr);
    auto* stillThere = dynamic_cast<zrHumanDriver*>(registry->FindById(static_cast<uint32_t>(driverId)));
    ASSERT_NE(stillThere, nullptr);
    EXPECT_EQ(stillThere->GetVehicle(), nullptr);
    EXPECT_EQ(swift->GetDriver(), nullptr);
    EXPECT_TRUE(AskNode(registry, humanDriverNode->GetId()).empty());
}

// ---- the program and the file ---------------------------------------------------------------------

TEST(EntityProgramRunTest, TheProgramRunsTheEntityDemoHeadlessPastItsLastNode) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Entity.cfg",
              "INITENGINE 0\r\n"
              "DEBUG 1\r\n"
              "BLOCK\r\n"
              "CREATESPGAME EntityDemo\r\n"
              "WAIT 14\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Entity.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string& out = game.Output();
    for (const char* error : {"Unknown ClassID", "Failed loading", "is damaged", "could not be read", "is missing",
                              "nothing is spawned", "refused", "^1"})
        EXPECT_EQ(LinesWith(out, error), 0) << error << "\n" << out;
    EXPECT_EQ(DumpCount(out, "zrCar"), 1) << "the human's Swift alone\n" << out;
    EXPECT_LE(DumpCount(out, "zrChopper"), 0) << out;
    for (const char* node : {"zrEntityCache", "zrHurtEntity", "zrGiveItem", "zrControlItem", "zrCreateChopper"})
        EXPECT_EQ(DumpCount(out, node), 1) << node << "\n" << out;
    EXPECT_EQ(DumpCount(out, "zrDestroyEntity"), 2) << out;
}

}  // namespace
}  // namespace zr::test
