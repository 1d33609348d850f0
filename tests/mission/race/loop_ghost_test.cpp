// The demo ghost of the track "Loop", as the build wrote it beside the loop's races, replayed in the
// loop's ghost ride in a program without devices: it drives both laps and crosses the line before
// its recording ends, at about the best lap the file names, so a ghost ride against it ends with
// both cars in. The player's car stands at the start all the while (nobody holds its keys).
#include <gtest/gtest.h>

#include <unistd.h>

#include <string>

#include "actors/drivers/ghost_driver.h"
#include "core/base/file_system.h"
#include "tests/mission/race/loop_ghost_race.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

TEST(LoopGhostTest, TheDemoGhostDrivesBothLapsOfTheLoop) {
    TempDir dir;
    CopyRunData(dir.Path());
    // (Every weather's ghost is the same drive: GhostSourceTest.)
    ASSERT_FALSE(dir.Read("Scripts/Loop/SP_0.zrGhost").empty()) << "the demo data is missing (ZR_TEST_DATA)";
    char cwd[4096];
    const std::string oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    {
        RaceProgram program(dir.Path());
        GhostRecording ghost;
        ASSERT_TRUE(ghost.Load(u"Scripts\\Loop\\SP_0.zrGhost"));
        EXPECT_EQ(ghost.driverName, u"Loop Ghost");
        EXPECT_EQ(ghost.carName, u"Swift");
        ASSERT_TRUE(StartLoopGhostRide(program, ghost));
        zrCar* car = LoopGhostCar(program);
        ASSERT_NE(car, nullptr);
        EXPECT_NE(dynamic_cast<zrGhostDriver*>(car->GetDriver()), nullptr) << "the ghost drives its car";
        ASSERT_TRUE(PastLoopCountdown(program));
        const bool finished = RunLoopRideUntilFinished(program, car);
        const StandingsEntry* e = LoopEntryOf(program, car);
        ASSERT_NE(e, nullptr);
        ASSERT_TRUE(finished) << "the ghost stopped after " << e->laps << " lap(s) at " << car->GetPosition().x << " "
                              << car->GetPosition().z;
        zrFinish* finish = program.First<zrFinish>();
        ASSERT_EQ(e->crossings.size(), static_cast<size_t>(finish->lapCount));
        EXPECT_EQ(finish->lapCount, 2);
        // The recording reaches past the line (race time starts 3 s into the ghost's clock, at the
        // countdown's start) and names the lap it drove.
        EXPECT_LT(e->crossings.back(), ghost.clock);
        const int32_t index = static_cast<int32_t>(e - finish->Standings().Entries().data());
        EXPECT_NEAR(finish->Standings().BestLap(index), ghost.bestLap, 0.01f);
        EXPECT_GT(ghost.bestLap, 10.0f);
        // The player's car never moved off the grid.
        for (const StandingsEntry& other : finish->Standings().Entries())
            if (&other != e) EXPECT_EQ(other.laps, 0);
    }
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
}

}  // namespace
}  // namespace zr::test
