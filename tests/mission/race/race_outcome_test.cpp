// The race's outcome as the finish writes it, in a program without devices on a copy of the built
// run data: every fact of RaceOutcome comes from the race (a race that differs in it alone gives
// another value, the one the race made), the record is written once, at the race's end, and the
// race's replay writes none: the session keeps the race's own through it.
#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "core/objects/registry.h"
#include "game/race/race_outcome.h"
#include "game/replay/replay_recorder.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/field_count.h"
#include "tests/support/test_support.h"
#include "tests/support/working_folder.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"

namespace zr::test {
namespace {

// A one-lap Sprint of the player (Ann) and a computer rival, both past the countdown.
class FinishOutcomeTest : public ::testing::Test {
protected:
    FinishOutcomeTest() { CopyRunData(dir.Path()); }

    struct Race {
        std::unique_ptr<RaceProgram> program;
        zrCar* mine = nullptr;
        zrCar* rival = nullptr;
        zrFinish* finish = nullptr;
    };
    Race Start() {
        Race race;
        race.program = std::make_unique<RaceProgram>(dir.Path());
        Begin(race);
        return race;
    }
    // A new race in the race's program.
    static void Begin(Race& race) {
        ParticipantRecord player;
        player.name = u"Ann";
        player.carName = u"Swift";
        player.carSetup = CarSetup(false);
        player.carSetup.nitroAmount = 1.0f;
        ParticipantRecord rival = player;
        rival.name = u"Rival";
        rival.slot = 1;
        rival.computerDriven = 1;
        RaceGameSettings settings;
        settings.lapCount = 1;
        settings.raceKind = kRaceKindValueNormal;
        race.program->session->GetLauncher().StartRaceGame(u"Scripts\\Sprint.zrScript", {player, rival}, settings);
        RaceProgram& p = *race.program;
        EXPECT_NE(p.Game(), nullptr);
        if (!p.Game()) return;
        // The last race's objects go with the first frame.
        p.Frame();
        zrRushStart* start = p.First<zrRushStart>();
        for (int i = 0; start && i < 1000 && start->Countdown() > 0.0f; ++i) p.Frame();
        race.finish = p.First<zrFinish>();
        race.mine = p.Car(p.Root()->localPlayerCarId);
        for (const ParticipantRecord& r : p.Root()->participants)
            if (r.computerDriven) race.rival = p.Car(r.vehicleId);
        EXPECT_NE(race.finish, nullptr);
        EXPECT_NE(race.mine, nullptr);
        EXPECT_NE(race.rival, nullptr);
    }
    // The car crosses the line (the race has one lap).
    static void Cross(Race& race, zrCar* car) {
        int32_t sender = car->GetId();
        race.finish->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
    }
    // The results are entered (Continue on the finish page).
    static void End(Race& race) {
        uint8_t unused = 0;
        race.finish->HandleMessage(msg::zrEnterHighScores.Hash(), &unused, 1, 0);
    }
    static zrRushEndGame* EndNodeOfAWin(Race& race) {
        if (race.finish->targets.empty()) return nullptr;
        return dynamic_cast<zrRushEndGame*>(
            race.program->Game()->GetRegistry()->FindById(static_cast<uint32_t>(race.finish->targets[0])));
    }

    TempDir dir;
    // The program runs in its data folder, where it writes its files.
    WorkingFolder inData{dir.Path()};
    LogCapture log{3};
};

TEST_F(FinishOutcomeTest, TheFinishWritesEveryFactFromTheRaceOnceAtItsEnd) {
    // The plain race: the player crosses first, untouched.
    Race plain = Start();
    ASSERT_NE(plain.mine, nullptr);
    for (int i = 0; i < 100; ++i) plain.program->Frame();
    Cross(plain, plain.mine);
    EXPECT_EQ(plain.program->Root()->GetRaceOutcome(), nullptr) << "written at the race's end, not before";
    End(plain);
    const std::shared_ptr<const RaceOutcome> base = plain.program->Root()->GetRaceOutcome();
    ASSERT_NE(base, nullptr);
    EXPECT_TRUE(base->won);
    EXPECT_FLOAT_EQ(base->condition, 1.0f);
    EXPECT_FLOAT_EQ(base->nitro, 1.0f);
    const float plainTime = base->totalTime;
    EXPECT_GT(plainTime, 0.0f);
    EXPECT_FLOAT_EQ(base->bestLap, plainTime) << "one lap";
    EXPECT_FLOAT_EQ(base->earnedMoney, 0.0f);
    // The race's end comes once: the outcome stays the one written.
    End(plain);
    EXPECT_EQ(plain.program->Root()->GetRaceOutcome(), base);
    plain.program.reset();

    // A row per fact of RaceOutcome: what a race does to differ from the plain one in that fact
    // alone (before the player's car crosses the line), the fact as the outcome holds it, and the
    // value that race gives it.
    struct Row {
        const char* fact;
        std::function<void(Race&)> differ;
        double (*read)(const RaceOutcome&);
        double expected;
    };
    const float slower = plainTime + 2.0f;
    const Row rows[] = {
        {"won", [](Race& r) { Cross(r, r.rival); }, [](const RaceOutcome& o) { return o.won ? 1.0 : 0.0; }, 0.0},
        {"condition", [](Race& r) { r.mine->hitPoints = r.mine->maxHitPoints * 0.5f; },
         [](const RaceOutcome& o) { return static_cast<double>(o.condition); }, 0.5},
        {"nitro", [](Race& r) { r.mine->GetBoost()->amount = 0.25f; },
         [](const RaceOutcome& o) { return static_cast<double>(o.nitro); }, 0.25},
        {"totalTime", [](Race& r) { for (int i = 0; i < 100; ++i) r.program->Frame(); },
         [](const RaceOutcome& o) { return static_cast<double>(o.totalTime); }, slower},
        {"bestLap", [](Race& r) { for (int i = 0; i < 100; ++i) r.program->Frame(); },
         [](const RaceOutcome& o) { return static_cast<double>(o.bestLap); }, slower},
        {"earnedMoney", [](Race& r) { if (zrRushEndGame* end = EndNodeOfAWin(r)) end->money = 300; },
         [](const RaceOutcome& o) { return static_cast<double>(o.earnedMoney); }, 300.0},
    };
    EXPECT_EQ(std::size(rows), FieldCount<RaceOutcome>())
        << "RaceOutcome has " << FieldCount<RaceOutcome>() << " facts and this test checks " << std::size(rows)
        << ": a new fact needs its row here, and its line in OutcomeOfLocalRacer or TakeCarFacts "
           "(mission/race/finish.cpp)";
    for (const Row& row : rows) {
        SCOPED_TRACE(row.fact);
        Race race = Start();
        ASSERT_NE(race.mine, nullptr);
        ASSERT_NE(race.mine->GetBoost(), nullptr);
        for (int i = 0; i < 100; ++i) race.program->Frame();
        row.differ(race);
        Cross(race, race.mine);
        // After the finish the car may change: the outcome keeps the car as it finished.
        race.mine->hitPoints = race.mine->maxHitPoints * 0.125f;
        race.mine->GetBoost()->amount = 0.125f;
        End(race);
        const std::shared_ptr<const RaceOutcome> outcome = race.program->Root()->GetRaceOutcome();
        ASSERT_NE(outcome, nullptr);
        EXPECT_NEAR(row.read(*outcome), row.expected, 0.03)
            << "the finish does not write the fact " << row.fact << " from the race";
        EXPECT_NE(row.read(*outcome), row.read(*base)) << "the fact " << row.fact << " is the plain race's";
    }
}

// The race becomes its replay (as the replay page makes it): the replay's race finishes again, with
// the car in another state, and ends; the session keeps the race's outcome, the very record.
TEST_F(FinishOutcomeTest, TheRacesReplayWritesNoOutcomeAndKeepsTheRaces) {
    Race race = Start();
    ASSERT_NE(race.mine, nullptr);
    for (int i = 0; i < 100; ++i) race.program->Frame();
    Cross(race, race.mine);
    End(race);
    zrGameContext* root = race.program->Root();
    const std::shared_ptr<const RaceOutcome> outcome = root->GetRaceOutcome();
    ASSERT_NE(outcome, nullptr);
    const RaceOutcome before = *outcome;

    ASSERT_NE(root->GetReplayRecorder(), nullptr);
    ASSERT_NE(root->GetReplayRecorder()->FinishRecording(), nullptr);
    ASSERT_NE(root->GetReplayPlayer(), nullptr);
    for (int i = 0; i < 300; ++i) race.program->Frame();
    Race replay;
    replay.finish = race.program->First<zrFinish>();
    replay.mine = race.program->Car(root->localPlayerCarId);
    ASSERT_NE(replay.finish, nullptr);
    ASSERT_NE(replay.mine, nullptr);
    ASSERT_TRUE(replay.finish->Standings().running) << "the replay's race runs";
    replay.mine->hitPoints = replay.mine->maxHitPoints * 0.25f;
    Cross(replay, replay.mine);
    End(replay);
    EXPECT_EQ(root->GetRaceOutcome(), outcome) << "the replay wrote an outcome";
    EXPECT_EQ(outcome->totalTime, before.totalTime);
    EXPECT_EQ(outcome->condition, before.condition);

    // The next race of the program starts without an outcome and writes its own.
    Begin(race);
    ASSERT_NE(race.mine, nullptr);
    EXPECT_EQ(root->GetReplayPlayer(), nullptr);
    EXPECT_EQ(root->GetRaceOutcome(), nullptr) << "a new race starts without the last one's outcome";
    Cross(race, race.mine);
    End(race);
    ASSERT_NE(root->GetRaceOutcome(), nullptr);
    EXPECT_NE(root->GetRaceOutcome(), outcome);
}

}  // namespace
}  // namespace zr::test
