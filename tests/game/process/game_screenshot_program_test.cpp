// The program's start-up script and the game's screenshot command: zrgame on a copy of the demo
// data, on the headless display, runs the demo's own start-up script (which starts the demo race)
// with the developer commands on, then takes two game screenshots of a configured size.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <set>
#include <string>

#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

// The start-up script without its closing BLOCK (which waits for a game the script does not start).
std::string WithoutClosingBlock(const std::string& script) {
    const size_t block = script.rfind("BLOCK");
    return block == std::string::npos ? script : script.substr(0, block);
}

class GameScreenshotProgramTest : public ::testing::Test {
protected:
    GameScreenshotProgramTest() { CopyRunData(dir.Path()); }

    int Run(const std::string& script) {
        dir.Write("Test.cfg", script);
        ChildProcess game(ZRGAME_PATH, {"Test.cfg"}, dir.Path(), {"ZR_HEADLESS=1"});
        EXPECT_TRUE(game.Started());
        game.CloseInput();
        const int code = game.Wait(kEventTimeout);
        output = game.Output();
        return code;
    }

    TempDir dir;
    std::string output;
};

TEST_F(GameScreenshotProgramTest, TheStartUpScriptOpensTheProfilePageAndScreenshotsTakeFreeNames) {
    // The demo's start-up script as it stands (the profile page first), with the developer commands
    // on, the demo race started from the console (the page hidden) and two pictures.
    const std::string startUp = dir.Read("Autoexec.cfg");
    ASSERT_NE(startUp.find("CREATEMENU Profile.zrMenu"), std::string::npos);
    ASSERT_EQ(startUp.find("CREATESPGAME"), std::string::npos) << "the front-end starts the races";
    const std::string script = "DEBUG 1\r\n" + WithoutClosingBlock(startUp) +
                               "\r\nMENUENABLED 0\r\nCREATESPGAME RaceDemo\r\nBLOCK\r\nWAIT 1\r\n"
                               "VAR ShotX 320\r\n"
                               "VAR ShotY 200\r\n"
                               "GAMESCREENSHOT\r\n"
                               "VAR ShotFormat EXE\r\n"
                               "GAMESCREENSHOT\r\n"
                               "EXIT\r\n";
    ASSERT_EQ(Run(script), 0) << output;
    // The race runs.
    EXPECT_NE(output.find("zrFinish: a race of 2 lap(s)"), std::string::npos) << output;
    EXPECT_NE(output.find("ShotFormat EXE is not"), std::string::npos) << output;
    for (const char* name : {"Shot0001.PNG", "Shot0002.PNG"}) {
        platform::Image image;
        std::string error;
        ASSERT_TRUE(platform::ReadImageFile(dir.File(name), &image, &error)) << name << ": " << error << output;
        EXPECT_EQ(image.width, 320) << name;
        EXPECT_EQ(image.height, 200) << name;
        // The world is drawn: the picture is not one colour.
        std::set<uint32_t> colours;
        for (int y = 0; y < image.height; y += 5)
            for (int x = 0; x < image.width; x += 5)
                colours.insert(image.Pixel(x, y) & 0xFFFFFF);
        EXPECT_GT(colours.size(), 8u) << name;
    }
    EXPECT_FALSE(std::filesystem::exists(dir.File("Shot0003.PNG")));
}

TEST_F(GameScreenshotProgramTest, TheDemoRaceFindsEveryPictureShaderAndFontOfTheCarsHud) {
    // The countdown runs on the game's clock, which long frames on a loaded machine hold back:
    // the run waits for the race itself, then stops the program.
    // The profile page goes out of the way of the race started from the console.
    dir.Write("Test.cfg",
              WithoutClosingBlock(dir.Read("Autoexec.cfg")) + "\r\nMENUENABLED 0\r\nCREATESPGAME RaceDemo\r\n");
    ChildProcess game(ZRGAME_PATH, {"Test.cfg"}, dir.Path(), {"ZR_HEADLESS=1"});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    const bool raceOn = game.WaitForOutput("zrFinish: the race is on", kEventTimeout);
    game.Signal(SIGTERM);
    EXPECT_EQ(game.Wait(kEventTimeout), 0);
    output = game.Output();
    ASSERT_TRUE(raceOn) << output;
    // Nothing the cars, their HUD, their shadows or the human driver's mirror load is missing.
    for (const char* problem : {"not found", "Failed loading", "cannot be loaded", "is empty; no mirror"})
        EXPECT_EQ(output.find(problem), std::string::npos) << problem << "\n" << output;
    // The fonts the car's HUD and name tags draw with are defined.
    const std::string fonts = dir.Read("Fonts/Fonts.zrFont");
    for (const char* font : {"StuntFont", "SpeedFontHUD", "BoostFontHUD", "RPMFont", "VelFont", "ExtraVelFont",
                             "BigFontHUD", "PlayerNameFont"})
        EXPECT_NE(fonts.find(std::string("Name=\"") + font + "\""), std::string::npos) << font;
}

}  // namespace
}  // namespace zr::test
