// A race started with its drivers (as the career starts one), in a program without devices on a copy
// of the built run data: the player's car is the model and skin the participant chose, with the
// participant's nitro and wear; the computer opponent races with its skill; the nitro left at the
// finish goes into the race's outcome; a ghost race saves the player's lap as the race's ghost
// file when none is faster.
#include <gtest/gtest.h>

#include <string>

#include "actors/drivers/ghost_recording.h"
#include "actors/drivers/human_driver.h"
#include "core/base/file_system.h"
#include "core/engine/session_commands.h"
#include "game/session/session_records.h"
#include "mission/race/finish.h"
#include "mission/race/rush_nodes.h"
#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"
#include "tests/support/working_folder.h"
#include "vehicles/car/car.h"
#include "vehicles/car/car_addons.h"
#include "vehicles/cardata/car_description.h"

namespace zr::test {
namespace {

class RaceParticipantsTest : public ::testing::Test {
protected:
    RaceParticipantsTest() { CopyRunData(dir.Path()); }

    static ParticipantRecord Player(const char16_t* car, int32_t skin) {
        ParticipantRecord p;
        p.name = u"Ann";
        p.carName = car;
        p.carSetup = CarSetup(false);
        p.carSetup.skin = skin;
        return p;
    }
    static ParticipantRecord Opponent(const char16_t* car, float skill) {
        ParticipantRecord p;
        p.name = u"Rival";
        p.slot = 1;
        p.computerDriven = 1;
        p.carName = car;
        p.carSetup = CarSetup(false);
        p.SetExtraFloat(skill);
        return p;
    }
    // Runs frames until the start's countdown is over.
    static void PastTheCountdown(RaceProgram& program) {
        zrRushStart* start = program.First<zrRushStart>();
        ASSERT_NE(start, nullptr);
        for (int i = 0; i < 1000 && start->Countdown() > 0.0f; ++i) program.Frame();
        ASSERT_LE(start->Countdown(), 0.0f);
    }
    // The car crosses the line as often as the race has laps.
    static void CrossTheLine(RaceProgram& program, int32_t car) {
        zrFinish* finish = program.First<zrFinish>();
        ASSERT_NE(finish, nullptr);
        for (int32_t lap = 0; lap < finish->lapCount; ++lap) {
            int32_t sender = car;
            finish->HandleMessage(msg::zrTriggerMessage.Hash(), &sender, sizeof(sender), 0);
        }
    }

    TempDir dir;
    // The program runs in its data folder, where it writes its files.
    WorkingFolder inData{dir.Path()};
    LogCapture log{3};
};

TEST_F(RaceParticipantsTest, TheParticipantsCarIsTheirModelInTheirSkinWithTheirNitroAndTheNitroLeftComesBack) {
    RaceProgram program(dir.Path());
    std::vector<ParticipantRecord> drivers{Player(u"Hauler", 2), Opponent(u"Swift", 1.2f)};
    drivers[0].carSetup.nitroAmount = 0.5f;
    drivers[0].carSetup.condition = 0.8f;
    RaceGameSettings settings;
    settings.lapCount = 1;
    settings.raceKind = kRaceKindValueNormal;
    program.session->GetLauncher().StartRaceGame(u"Scripts\\Sprint.zrScript", std::move(drivers), settings);
    ASSERT_NE(program.Game(), nullptr) << log.Lines().size();
    PastTheCountdown(program);
    zrCar* mine = program.Car(program.Root()->localPlayerCarId);
    ASSERT_NE(mine, nullptr);
    ASSERT_NE(mine->GetDescription(), nullptr);
    EXPECT_EQ(mine->GetDescription()->name, u"Hauler") << "the model the participant chose";
    EXPECT_EQ(mine->GetSkinIndex(), 2) << "in the skin the participant chose";
    EXPECT_EQ(mine->allowSpot, 1);
    EXPECT_EQ(mine->lightsOn, 1);
    ASSERT_NE(mine->GetBoost(), nullptr);
    EXPECT_FLOAT_EQ(mine->GetBoost()->amount, 0.5f) << "the participant's nitro";
    EXPECT_FLOAT_EQ(mine->hitPoints, mine->maxHitPoints * 0.8f) << "as worn as the participant's car";
    // The opponent: its model, computer-driven, with its skill.
    zrCar* rival = nullptr;
    for (const ParticipantRecord& p : program.Root()->participants)
        if (p.computerDriven) rival = program.Car(p.vehicleId);
    ASSERT_NE(rival, nullptr);
    EXPECT_EQ(rival->GetDescription()->name, u"Swift");
    EXPECT_FLOAT_EQ(rival->aiSkill, 1.2f);
    // The race's outcome keeps the nitro the car has left for the career, as the car finished.
    mine->GetBoost()->amount = 0.25f;
    CrossTheLine(program, mine->GetId());
    mine->GetBoost()->amount = 0.125f;
    uint8_t unused = 0;
    program.First<zrFinish>()->HandleMessage(msg::zrEnterHighScores.Hash(), &unused, 1, 0);
    const std::shared_ptr<const RaceOutcome> result = program.Root()->GetRaceOutcome();
    ASSERT_NE(result, nullptr);
    EXPECT_FLOAT_EQ(result->nitro, 0.25f);
    EXPECT_NEAR(result->condition, 0.8f, 1e-5f);
}

TEST_F(RaceParticipantsTest, AGhostRaceSavesTheFastestLapAsItsGhost) {
    const WString ghostFile = u"Scripts\\Sprint_-1.zrGhost";
    auto race = [&](float secondsBeforeTheLine) {
        RaceProgram program(dir.Path());
        RaceGameSettings settings;
        settings.ghostFileName = ghostFile;
        settings.lapCount = 1;
        settings.raceKind = kRaceKindValueGhost;
        program.session->GetLauncher().StartRaceGame(u"Scripts\\Sprint.zrScript", {Player(u"Swift", 0)}, settings);
        ASSERT_NE(program.Game(), nullptr);
        PastTheCountdown(program);
        const int32_t car = program.Root()->localPlayerCarId;
        ASSERT_NE(car, 0);
        for (int i = 0; i < static_cast<int>(secondsBeforeTheLine * 50.0f); ++i) program.Frame();
        auto* human = dynamic_cast<zrHumanDriver*>(program.Car(car)->GetDriver());
        ASSERT_NE(human, nullptr);
        ASSERT_NE(human->recording, nullptr) << "a ghost race records the player's lap";
        CrossTheLine(program, car);
    };
    // The ghost file as the next program finds it.
    auto load = [&](GhostRecording* out) {
        Files().UnmountAll();
        MountDataFolder(dir.Path());
        const bool loaded = out->LoadHeader(ghostFile);
        Files().UnmountAll();
        return loaded;
    };
    race(2.0f);
    GhostRecording saved;
    ASSERT_TRUE(load(&saved)) << "the lap is the race's ghost";
    EXPECT_EQ(saved.driverName, u"Ann");
    EXPECT_EQ(saved.carName, u"Swift");
    EXPECT_GT(saved.bestLap, 0.0f);
    const float first = saved.clock;
    // A slower lap leaves the ghost as it is; a faster one replaces it.
    race(3.0f);
    ASSERT_TRUE(load(&saved));
    EXPECT_FLOAT_EQ(saved.clock, first);
    race(1.0f);
    ASSERT_TRUE(load(&saved));
    EXPECT_LT(saved.clock, first);
}

}  // namespace
}  // namespace zr::test
