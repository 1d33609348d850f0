// The program with its mission reader: zrgame without devices on a copy of the built data starts
// the car demo mission, whose start node names the demo world, and shrugs off a damaged copy.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

class MissionProgramTest : public ::testing::Test {
protected:
    MissionProgramTest() {
        CopyRunData(dir.Path());
        dir.Write("Mission.cfg",
                  "INITENGINE 0\r\n"
                  "WARNINGLEVEL 2\r\n"
                  "BLOCK\r\n"
                  "CREATESPGAME CarDemo\r\n"
                  "VER\r\n"
                  "EXIT\r\n");
    }
    int32_t LinesWith(const std::string& output, const std::string& text) {
        int32_t n = 0;
        for (const std::string& line : SplitOutputLines(output))
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    TempDir dir;
};

TEST_F(MissionProgramTest, CreateSinglePlayerGameLoadsTheWorldTheStartNodeNames) {
    ChildProcess game(ZRGAME_PATH, {"Mission.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(60), 0) << game.Output();
    const std::string& out = game.Output();
    // The world's loading stages, up to the end.
    for (const char* value : {"0.1250", "0.5000", "1.0000"})
        EXPECT_GE(LinesWith(out, std::string("Maps\\World.ZRW: loading ") + value), 1) << value << "\n"
                                                                                       << out;
    EXPECT_EQ(LinesWith(out, "Failed loading"), 0) << out;
    EXPECT_EQ(LinesWith(out, "Unknown ClassID"), 0) << out;
    EXPECT_EQ(LinesWith(out, "zrEngine [Build"), 1) << out;  // the script went on
}

TEST_F(MissionProgramTest, ADamagedMissionGivesOneLineAndTheProgramGoesOn) {
    const std::string path = dir.File("Scripts/CarDemo.zrScript");
    const auto size = std::filesystem::file_size(path);
    ASSERT_GT(size, 80u);
    // Cut inside the start node's record (the mission's first node), so that not even the probe
    // learns the world.
    std::filesystem::resize_file(path, 60);

    ChildProcess game(ZRGAME_PATH, {"Mission.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(60), 0) << game.Output();
    const std::string& out = game.Output();
    int32_t damaged = 0;
    for (const std::string& line : SplitOutputLines(out))
        if (line.find("is damaged") != std::string::npos) {
            ++damaged;
            EXPECT_NE(line.find("CarDemo.zrScript"), std::string::npos) << line;
        }
    EXPECT_EQ(damaged, 1) << out;
    EXPECT_EQ(LinesWith(out, "loading 1.0000"), 0) << out;
    EXPECT_EQ(LinesWith(out, "zrEngine [Build"), 1) << out;
    EXPECT_NE(out.find("Shutting down..."), std::string::npos) << out;
}

}  // namespace
}  // namespace zr::test
