// The drive demo in the program: zrgame without devices on a copy of the built data starts the
// DriveDemo mission, lets it run a minute, paints the race network and exits.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/test_support.h"

namespace zr::test {
namespace {

int32_t LinesWith(const std::string& output, const std::string& text) {
    int32_t n = 0;
    for (const std::string& line : SplitOutputLines(output))
        if (line.find(text) != std::string::npos) ++n;
    return n;
}

TEST(DriveDemoProgramTest, RunsAMinuteAndPaintsTheRaceNetwork) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Drive.cfg",
              "INITENGINE 0\r\n"
              "WARNINGLEVEL 2\r\n"
              "BLOCK\r\n"
              "CREATESPGAME DriveDemo\r\n"
              "WAIT 60\r\n"
              "PAINTNODES Track.TGA\r\n"
              "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Drive.cfg"}, dir.Path());
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    EXPECT_EQ(game.Wait(300), 0) << game.Output();
    const std::string& out = game.Output();
    EXPECT_EQ(LinesWith(out, "Unknown ClassID"), 0) << out;
    EXPECT_EQ(LinesWith(out, "Failed loading"), 0) << out;
    EXPECT_GE(LinesWith(out, "Maps\\World.ZRW: loading 1.0000"), 1) << out;
    std::ifstream in(dir.File("Track.TGA"), std::ios::binary);
    ASSERT_TRUE(in.good()) << "no image written\n" << out;
    std::vector<uint8_t> tga((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GE(tga.size(), 18u);
    const int32_t w = tga[12] | (tga[13] << 8);
    const int32_t h = tga[14] | (tga[15] << 8);
    EXPECT_EQ(std::max(w, h), 2047);
    EXPECT_EQ(tga.size(), 18u + static_cast<size_t>(w) * static_cast<size_t>(h) * 3u);
    size_t lit = 0;
    for (size_t i = 18; i < tga.size(); i += 3)
        lit += tga[i] == 0xFF ? 1 : 0;
    EXPECT_GT(lit, 2000u) << "the race network's lines";
}

}  // namespace
}  // namespace zr::test
