// The demo race in a running program without devices, on a copy of the built run data: the Rush
// start gives the player's car a human driver and the three computer cars race drivers (routes to
// the checkpoints' goal nodes), the countdown releases them together, every car laps twice and
// finishes in order, the finish node hands out the results and the race-end hook hears of it. A
// race driver stands in for the player's hands on the human car. The recorded replay, loaded in a
// fresh program, drives every car through the same positions and crossings, bit for bit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>

#include "actors/roads/car_net.h"
#include "actors/drivers/human_driver.h"
#include "actors/drivers/race_driver.h"
#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "core/objects/step_messages.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "game/replay/replay_player.h"
#include "game/replay/replay_recorder.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "tests/mission/race/player_hands.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "vehicles/car/car.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// What one run of the race gave.
struct RaceRun {
    std::vector<int32_t> cars;                    // the racers in standings order
    std::vector<std::vector<float>> crossings;    // per racer
    std::vector<int32_t> places;                  // per racer
    std::vector<std::vector<Vector3>> positions;  // per racer, every half second of race
    WString replayFile;
};

// Bit for bit: the same racers, every sampled position of every car, the same places and crossings.
void ExpectTheSameRace(const RaceRun& recorded, const RaceRun& replayed) {
    ASSERT_EQ(replayed.cars, recorded.cars);
    for (size_t i = 0; i < 4; ++i)
        for (size_t k = 0; k < std::min(recorded.positions[i].size(), replayed.positions[i].size()); ++k) {
            const Vector3 a = recorded.positions[i][k], b = replayed.positions[i][k];
            if (a.x == b.x && a.y == b.y && a.z == b.z) continue;
            ADD_FAILURE() << "car " << i << " first differs at sample " << k << ": " << a.x << " " << a.y << " " << a.z
                          << " against " << b.x << " " << b.y << " " << b.z;
            break;
        }
    EXPECT_EQ(replayed.places, recorded.places);
    for (size_t i = 0; i < 4; ++i) {
        ASSERT_EQ(replayed.crossings[i].size(), recorded.crossings[i].size()) << "car " << i;
        for (size_t k = 0; k < recorded.crossings[i].size(); ++k)
            EXPECT_EQ(replayed.crossings[i][k], recorded.crossings[i][k]) << "car " << i << " crossing " << k;
        // The positions, sampled every half second, are the recorded ones (compared above).
        EXPECT_EQ(replayed.positions[i].size(), recorded.positions[i].size()) << "car " << i;
    }
}

class RaceDemoTest : public ::testing::Test {
protected:
    RaceDemoTest() {
        CopyRunData(dir.Path());
        SetRaceEndHook([this](GameMLP*, const RaceEndReport& report) {
            ++hookCalls;
            lastReport = report;
        });
    }
    ~RaceDemoTest() override { SetRaceEndHook(RaceEndHook()); }

    // Runs the race until every car has finished (or 400 s have gone); with a stand-in the human
    // car gets a race driver once the countdown is over.
    void RunRace(RaceProgram& program, bool standIn, RaceRun* run) {
        zrFinish* finish = program.All<zrFinish>().at(0);
        zrRushStart* start = program.All<zrRushStart>().at(0);
        for (const StandingsEntry& e : finish->Standings().Entries())
            run->cars.push_back(e.vehicleId);
        ASSERT_EQ(run->cars.size(), 4u);
        run->positions.assign(4, {});
        int32_t frames = 0;
        while (start->Countdown() > 0.0f && frames < 1000) {
            program.Frame();
            ++frames;
        }
        ASSERT_LE(start->Countdown(), 0.0f);
        for (int32_t id : start->createdDrivers) {
            auto* driver = dynamic_cast<zrDriver*>(program.Game()->GetRegistry()->FindById(static_cast<uint32_t>(id)));
            ASSERT_NE(driver, nullptr);
            EXPECT_TRUE(driver->IsEnabled()) << "every driver goes at zero";
        }
        const int32_t humanCar = program.Root()->localPlayerCarId;
        ASSERT_NE(humanCar, 0);
        if (standIn) {
            zrCar* car = program.Car(humanCar);
            ASSERT_NE(car, nullptr);
            ASSERT_NE(dynamic_cast<zrHumanDriver*>(car->GetDriver()), nullptr);
            PlayerHands::TakeOver(program.Game(), car, dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race));
        }
        zrReplay* replay = program.Root()->GetReplayPlayer();
        for (int32_t step = 0; step < 400 * 50 && finish->Standings().finishedCount < 4; ++step) {
            // A replay at its end starts again (with new mission objects): stop before.
            if (replay && replay->GetCurrentTime() + 0.1f >= replay->GetEndTime()) {
                ADD_FAILURE() << "the replay ended at " << replay->GetEndTime() << " s before the race";
                break;
            }
            program.Frame();
            // The standings tell each computer driver its place.
            if (step == 500)
                for (const StandingsEntry& e : finish->Standings().Entries()) {
                    zrCar* car = program.Car(e.vehicleId);
                    auto* driver = car ? dynamic_cast<zrRaceDriver*>(car->GetDriver()) : nullptr;
                    if (e.human || !driver || e.finished) continue;
                    EXPECT_EQ(driver->currentPlace, e.place) << "car " << e.vehicleId;
                    EXPECT_GE(e.place, 0);
                    ++placesTold;
                }
            if (step % 25 == 0)
                for (size_t i = 0; i < 4; ++i)
                    if (zrCar* car = program.Car(run->cars[i])) run->positions[i].push_back(car->GetPosition());
        }
        // A second more, so that a recording holds the whole race.
        for (int32_t step = 0; step < 50 && !replay; ++step)
            program.Frame();
        for (const StandingsEntry& e : finish->Standings().Entries()) {
            if (!e.finished) {
                zrCar* car = program.Car(e.vehicleId);
                ADD_FAILURE() << "car " << e.vehicleId << " did not finish: laps " << e.laps << ", progress " << e.progress << " at "
                              << (car ? car->GetPosition().x : 0) << " " << (car ? car->GetPosition().z : 0)
                              << " driver " << (car && car->GetDriver() ? ToUtf8(car->GetDriver()->GetTypeName()) : "");
            }
            run->crossings.push_back(e.crossings);
            run->places.push_back(e.place);
        }
    }

    TempDir dir;
    LogCapture log{3};
    int32_t hookCalls = 0;
    int32_t placesTold = 0;
    RaceEndReport lastReport;
};

TEST_F(RaceDemoTest, TheDemoRaceRunsFromLaunchToResultsAndItsReplayMatches) {
    RaceRun recorded;
    {
        RaceProgram program(dir.Path());
        program.Run("CREATESPGAME RaceDemo");
        ASSERT_NE(program.Game(), nullptr);
        EXPECT_FALSE(log.Contains("Unknown ClassID")) << ::testing::PrintToString(log.Lines());
        EXPECT_FALSE(log.Contains("Checkpoint has no closest node")) << ::testing::PrintToString(log.Lines());

        // The checkpoints hold the race network's nodes inside their spheres, in node order.
        auto* race = dynamic_cast<zrCarNet*>(program.Game()->GetRoadNetworks()->race);
        ASSERT_NE(race, nullptr);
        std::vector<zrCheckpoint*> checkpoints = program.All<zrCheckpoint>();
        ASSERT_EQ(checkpoints.size(), 4u);
        for (zrCheckpoint* c : checkpoints) {
            const std::vector<const RoadNode*>& goals = c->GetGoalNodes();
            ASSERT_FALSE(goals.empty());
            int32_t inside = 0;
            for (const RoadNode& n : race->GetNodes())
                if ((n.position - c->position).Length() < c->Radius()) ++inside;
            EXPECT_EQ(static_cast<int32_t>(goals.size()), inside);
            for (size_t i = 1; i < goals.size(); ++i)
                EXPECT_LT(race->NodeIndex(goals[i - 1]), race->NodeIndex(goals[i]));
            EXPECT_EQ(&FindGoalNodes(program.Game()->GetRegistry(), c->GetId()), &goals);
            ASSERT_NE(c->ClosestNode(), nullptr);
        }

        // The Rush start made one driver per car, all waiting for the countdown: the player's
        // human driver and three race drivers.
        zrRushStart* start = program.All<zrRushStart>().at(0);
        ASSERT_EQ(start->createdDrivers.size(), 4u);
        int32_t humans = 0, computers = 0;
        for (int32_t id : start->createdDrivers) {
            auto* driver = dynamic_cast<zrDriver*>(program.Game()->GetRegistry()->FindById(static_cast<uint32_t>(id)));
            ASSERT_NE(driver, nullptr);
            EXPECT_FALSE(driver->IsEnabled());
            if (dynamic_cast<zrHumanDriver*>(driver)) ++humans;
            if (auto* r = dynamic_cast<zrRaceDriver*>(driver)) {
                ++computers;
                EXPECT_GE(r->route.size(), 2u) << "a route to the first checkpoint's goal nodes";
            }
            zrCar* car = dynamic_cast<zrCar*>(driver->GetVehicle());
            ASSERT_NE(car, nullptr);
            EXPECT_EQ(car->GetDriver(), driver);
        }
        EXPECT_EQ(humans, 1);
        EXPECT_EQ(computers, 3);

        RunRace(program, true, &recorded);
        EXPECT_EQ(placesTold, 3) << "the three computer drivers";
        zrFinish* finish = program.All<zrFinish>().at(0);
        ASSERT_EQ(finish->Standings().finishedCount, 4) << "every car finishes";
        // Two laps each; places in the order of the last crossing.
        std::vector<std::pair<float, int32_t>> order;
        for (size_t i = 0; i < 4; ++i) {
            ASSERT_EQ(recorded.crossings[i].size(), 2u);
            EXPECT_LT(recorded.crossings[i][0], recorded.crossings[i][1]);
            order.push_back({recorded.crossings[i][1], static_cast<int32_t>(i)});
        }
        std::sort(order.begin(), order.end());
        for (int32_t place = 0; place < 4; ++place)
            EXPECT_EQ(recorded.places[static_cast<size_t>(order[static_cast<size_t>(place)].second)], place);

        // The results: zrEnterHighScores to the finish node tells the race-end hook.
        EXPECT_EQ(hookCalls, 0);
        uint8_t unused = 0;
        finish->HandleMessage(msg::zrEnterHighScores.Hash(), &unused, 1, 0);
        EXPECT_EQ(hookCalls, 1);
        EXPECT_EQ(lastReport.results.finishNodeId, finish->GetId());
        ASSERT_EQ(lastReport.results.rows.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_EQ(lastReport.results.rows[i].vehicleId, recorded.cars[i]);
            EXPECT_EQ(lastReport.results.rows[i].place, recorded.places[i]);
            EXPECT_EQ(lastReport.results.rows[i].time, FormatRaceTime(recorded.crossings[i][1]));
        }
        const int32_t human = program.Root()->localPlayerCarId;
        const size_t humanIndex = static_cast<size_t>(
            std::find(recorded.cars.begin(), recorded.cars.end(), human) - recorded.cars.begin());
        ASSERT_LT(humanIndex, 4u);
        EXPECT_EQ(lastReport.endState, recorded.places[humanIndex] == 0 ? 1 : -1) << "won only in first place";
        // The race's outcome for the player, the one the session keeps.
        ASSERT_NE(lastReport.outcome, nullptr);
        EXPECT_EQ(lastReport.outcome, program.Root()->GetRaceOutcome());
        EXPECT_EQ(lastReport.outcome->totalTime, recorded.crossings[humanIndex][1]);
        EXPECT_EQ(lastReport.outcome->won, recorded.places[humanIndex] == 0);

        ASSERT_NE(program.Root()->GetReplayRecorder(), nullptr);
        recorded.replayFile = program.Root()->GetReplayRecorder()->GetFileName();
    }
    // The recorder closed its file with the program.
    ASSERT_FALSE(recorded.replayFile.empty());

    // A fresh program plays the replay: the same participants, the same mission, the player's
    // recorded inputs; the computer drivers drive as they did.
    RaceRun replayed;
    {
        RaceProgram program(dir.Path());
        program.Run("LOADREPLAY " + ToUtf8(recorded.replayFile));
        ASSERT_NE(program.Game(), nullptr) << ::testing::PrintToString(log.Lines());
        ASSERT_NE(program.Root()->GetReplayPlayer(), nullptr);
        RunRace(program, false, &replayed);
        // The replay's race ends as the race did, and writes no outcome of its own.
        uint8_t unused = 0;
        program.All<zrFinish>().at(0)->HandleMessage(msg::zrEnterHighScores.Hash(), &unused, 1, 0);
        EXPECT_EQ(program.Root()->GetRaceOutcome(), nullptr) << "a replay is no race of the player's";
    }
    ExpectTheSameRace(recorded, replayed);
}

// The standings keep each car's last route to its checkpoints while the road node nearest the car and
// its checkpoints stay, and search again when either changes: the same race, bit for bit, as one
// that searches every step (the places pace the computer drivers, the routes steer the stand-in).
TEST_F(RaceDemoTest, TheStandingsKeepACarsRouteOnlyWhileItHolds) {
    RaceRun runs[2];
    for (int kept = 0; kept < 2; ++kept) {
        MeasuredRoutes::Kept() = kept == 1;
        RaceProgram program(dir.Path());
        program.Run("CREATESPGAME RaceDemo");
        ASSERT_NE(program.Game(), nullptr);
        RunRace(program, true, &runs[kept]);
        ASSERT_EQ(program.All<zrFinish>().at(0)->Standings().finishedCount, 4) << "every car finishes";
    }
    MeasuredRoutes::Kept() = true;
    ExpectTheSameRace(runs[0], runs[1]);
}

}  // namespace
}  // namespace zr::test
