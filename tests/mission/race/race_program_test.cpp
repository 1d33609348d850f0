// The program with the race's nodes: zrgame without devices on a copy of the built data starts the
// demo races, whose start node names the demo world; the four cars, the checkpoints and the finish
// node are there and the finish node runs its race.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include "tests/mission/race/race_program.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

int32_t LinesWith(const std::string& output, const std::string& text) {
    int32_t n = 0;
    for (const std::string& line : SplitOutputLines(output))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

struct RaceCase {
    const char* race;
    int32_t laps;
};

class RaceProgramTest : public ::testing::TestWithParam<RaceCase> {
protected:
    RaceProgramTest() { CopyRunData(dir.Path()); }
    TempDir dir;
};

TEST_P(RaceProgramTest, CreateSinglePlayerGameRunsTheRaceWithItsNodes) {
    const RaceCase& c = GetParam();
    dir.Write("Race.cfg", std::string("INITENGINE 0\r\n"
                                      "WARNINGLEVEL 2\r\n"
                                      "DEBUG 1\r\n"
                                      "BLOCK\r\n"
                                      "CREATESPGAME ") +
                              c.race +
                              "\r\n"
                              "ENTITYDUMP\r\n"
                              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Race.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(60), 0) << game.Output();
    const std::string& out = game.Output();
    EXPECT_GE(LinesWith(out, "Maps\\World.ZRW: loading 1.0000"), 1) << out;
    EXPECT_EQ(LinesWith(out, "Unknown ClassID"), 0) << out;
    EXPECT_EQ(LinesWith(out, "is damaged"), 0) << out;
    EXPECT_EQ(DumpCount(out, "zrCheckpoint"), 4) << out;
    EXPECT_EQ(DumpCount(out, "zrFinish"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrRushStart"), 1) << out;
    EXPECT_EQ(DumpCount(out, "zrRushCreatePlayer"), 4) << out;
    EXPECT_EQ(DumpCount(out, "zrCreateCar"), 4) << out;
    EXPECT_EQ(DumpCount(out, "zrCar"), 4) << out;
    // The reset node started the finish node's race with the mission's lap count and the four cars
    // the create-player nodes configured.
    EXPECT_EQ(LinesWith(out, "zrFinish: a race of " + std::to_string(c.laps) + " lap(s), 4 racer(s)"), 1) << out;
}

TEST(RaceProgramClockTest, TheFinishNodesClockRunsPastTheStartCountdown) {
    TempDir dir;
    CopyRunData(dir.Path());
    // The race runs until the three-second countdown is over (waited for as it shows, since long
    // frames on a loaded machine hold the game's clock back), then the program is stopped.
    dir.Write("Race.cfg",
              "INITENGINE 0\r\n"
              "WARNINGLEVEL 2\r\n"
              "BLOCK\r\n"
              "CREATESPGAME RaceDemo\r\n");
    ChildProcess game(ZRGAME_PATH, {"Race.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_TRUE(game.WaitForOutput("zrFinish: the race is on", kEventTimeout)) << game.Output();
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string& out = game.Output();
    EXPECT_EQ(LinesWith(out, "zrFinish: a race of 2 lap(s)"), 1) << out;
    EXPECT_EQ(LinesWith(out, "zrFinish: the race is on"), 1) << out;
}

INSTANTIATE_TEST_SUITE_P(Races, RaceProgramTest,
                         ::testing::Values(RaceCase{"RaceDemo", 2}, RaceCase{"Sprint", 1}, RaceCase{"Circuit", 3}),
                         [](const ::testing::TestParamInfo<RaceCase>& info) { return std::string(info.param.race); });

}  // namespace
}  // namespace zr::test
