// The career's races have traffic: the program itself (zrgame, headless without devices) runs the
// demo race for 30 seconds and its entity dump lists the traffic's cars and their drivers beside
// the four racers.
#include <gtest/gtest.h>

#include <string>

#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

TEST(RaceTrafficProgramTest, TheDemoRaceHasTrafficDriversAfterThirtySeconds) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Traffic.cfg",
              "INITENGINE 0\r\n"
              "DEBUG 1\r\n"
              "BLOCK\r\n"
              "CREATESPGAME RaceDemo\r\n"
              "WAIT 30\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Traffic.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string& out = game.Output();
    EXPECT_EQ(DumpCount(out, "zrSpawnTraffic"), 1) << out;
    EXPECT_GT(DumpCount(out, "zrTrafficDriver"), 0) << out;
    // The four racers and the traffic's cars.
    EXPECT_EQ(DumpCount(out, "zrCar"), 4 + DumpCount(out, "zrTrafficDriver")) << out;
}

}  // namespace
}  // namespace zr::test
