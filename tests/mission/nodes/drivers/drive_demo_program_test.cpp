// The drive demo in the program: zrgame without devices on a copy of the built data starts the
// DriveDemo mission, lets it run a minute, paints the race network and exits; and, on the headless
// display with SDL's disk sound driver, the minute shows the mission's text message under its
// cut-scene bars (captured from the console once they show), plays its beep and fills the road with
// traffic.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/gui/program/program_harness.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"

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

TEST(DriveDemoProgramTest, AMinuteWithDevicesShowsTheMessagePlaysTheBeepAndHasTraffic) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Drive.cfg",
              "DEBUG 1\r\n"
              "VAR VideoMode 800x600@32\r\n"
              "LANGUAGE English\r\n"
              "BLOCK\r\n"
              "CREATESPGAME DriveDemo\r\n"
              "BLOCK\r\n"
              "WAIT 60\r\n"
              "ENTITYDUMP\r\n"
              "EXIT\r\n");
    const std::string audio = dir.File("output.raw");
    ChildProcess game(ZRGAME_PATH, {"Drive.cfg"}, dir.Path(),
                      {"ZR_HEADLESS=1", "SDL_AUDIODRIVER=disk", "SDL_DISKAUDIOFILE=" + audio});
    ASSERT_TRUE(game.Started());
    // The message shows 2.5 s into the mission as the subtitle of the cut-scene, whose bars go 6 s
    // later; a loaded machine runs the game's time behind the clock. So the frames are captured one
    // after another from the console until one shows the cut-scene: VER after each capture marks it
    // done, and a second VER (a later frame) the capture a device makes from its next frame.
    auto white = [](uint32_t p) { return Red(p) > 180 && Green(p) > 180 && Blue(p) > 180; };
    auto black = [](uint32_t p) { return p == 0; };
    auto cutScene = [&](const Shot& s) {
        return s.Count(0, 0, 800, 90, black) > 800 * 80 && s.Count(15, 515, 760, 560, white) > 100;
    };
    const std::string marker = "zrEngine [Build";
    int32_t markers = LinesWith(game.Output(), marker);
    Shot shot;
    bool shown = false;
    for (int32_t capture = 0; capture < 2000 && !shown; ++capture) {
        std::filesystem::remove(dir.File("Shot0001.TGA"));
        game.WriteInput("SCREENSHOT\nVER\n");
        ASSERT_TRUE(game.WaitForLines(marker, ++markers, kEventTimeout)) << game.Output();
        game.WriteInput("VER\n");
        ASSERT_TRUE(game.WaitForLines(marker, ++markers, kEventTimeout)) << game.Output();
        shot = Shot();
        shown = shot.Parse(dir.Read("Shot0001.TGA")) && cutScene(shot);
    }
    game.CloseInput();
    EXPECT_EQ(game.Wait(kEventTimeout), 0) << game.Output();
    const std::string& out = game.Output();
    // Traffic: road-following drivers besides the mission's own one.
    const size_t type = out.find("EntityType: Name = zrTrafficDriver");
    ASSERT_NE(type, std::string::npos) << out;
    const size_t count = out.find("Count = ", type);
    ASSERT_NE(count, std::string::npos);
    EXPECT_GT(std::atoi(out.c_str() + count + 8), 1) << "traffic cars beside the Follow-Path car\n" << out;
    // The message, 2.5 s in, as the subtitle of the cut-scene: white text on the lower bar.
    ASSERT_TRUE(shot.Parse(dir.Read("Shot0001.TGA"))) << out;
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "DriveDemoMessage"}});
    EXPECT_TRUE(shown) << "no capture showed the cut-scene";
    EXPECT_GT(shot.Count(15, 515, 760, 560, white), 100) << "the message's text";
    EXPECT_GT(shot.Count(0, 0, 800, 90, black), 800 * 80) << "the upper bar";
    // The beep (880 Hz) in the sound output, well above its level elsewhere.
    const std::vector<float> left = LeftChannel(audio);
    ASSERT_GT(left.size(), static_cast<size_t>(kDiskAudioRate)) << "the sound output's file holds too little";
    const size_t window = kDiskAudioRate / 20;
    double loudest = 0.0, total = 0.0;
    size_t windows = 0;
    for (size_t from = 0; from + window < left.size(); from += window, ++windows) {
        const double power = PowerAt(left, from, window, 880.0, true);
        loudest = std::max(loudest, power);
        total += power;
    }
    ASSERT_GT(windows, 0u);
    EXPECT_GT(loudest, 20.0 * total / static_cast<double>(windows)) << "the beep is heard";
}

}  // namespace
}  // namespace zr::test
