// zrgame itself with the mission editor, headless (SDL's and Qt's offscreen platforms): a debugging
// run starts RaceDemo and takes three screenshots, with MISSIONEDITOR between them. The first
// MISSIONEDITOR loads the editor's module and opens the editor on RaceDemo, whose checkpoints the
// game then draws with their pass spheres; the second only turns that drawing off again. So only the
// middle picture shows the spheres. The program ends cleanly without an error line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/image/image.h"
#include "tests/support/test_support.h"

namespace zr::test {
namespace {

const std::string kScript = std::string("DEBUG 1\r\n") + kProgramStartScript +
    "CREATEMENU Profile.zrMenu\r\n"
    "MENUENABLED 0\r\n"
    "CREATESPGAME RaceDemo\r\n"
    "BLOCK\r\n"
    "WAIT 0.5\r\n"
    "SCREENSHOT\r\n"
    "WAIT 0.1\r\n"
    "MISSIONEDITOR\r\n"
    "WAIT 0.5\r\n"
    "SCREENSHOT\r\n"
    "WAIT 0.1\r\n"
    "MISSIONEDITOR\r\n"
    "WAIT 0.5\r\n"
    "SCREENSHOT\r\n"
    "WAIT 0.1\r\n"
    "EXIT\r\n";

// The lit white sphere seen against the blue sky: a neutral grey in the picture's upper half (above
// the horizon only the walls' white squares are as grey). Not white: the head lights' halo of a car
// coming down the straight towards the grid whitens a wide round of the sky.
bool SphereLike(uint32_t pixel) {
    const int r = static_cast<int>(pixel & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
              b = static_cast<int>((pixel >> 16) & 0xFF);
    return r > 100 && r < 240 && std::abs(r - g) < 12 && std::abs(g - b) < 12;
}

int SphereLikePixels(const platform::Image& image) {
    int n = 0;
    for (int y = 0; y < image.height / 2; ++y)
        for (int x = 0; x < image.width; ++x)
            if (SphereLike(image.Pixel(x, y))) ++n;
    return n;
}

TEST(EditorZrgameTest, OnlyThePictureWhileTheEditorShowsItsNodesHasCheckpointSpheres) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Editor.cfg", kScript);
    ChildProcess game(ZRGAME_PATH, {"Editor.cfg"}, dir.Path(),
                      {"ZR_HEADLESS=1", "SDL_AUDIODRIVER=dummy", "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.Path()});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    const int code = game.Wait(kEventTimeout);
    const std::string output = game.Output();
    ASSERT_EQ(code, 0) << output;
    for (const std::string& line : SplitOutputLines(output)) {
        EXPECT_EQ(line.find("^1"), std::string::npos) << line;
        EXPECT_EQ(line.find("could not"), std::string::npos) << line;
        EXPECT_EQ(line.find("Failed"), std::string::npos) << line;
        EXPECT_EQ(line.find("rror"), std::string::npos) << line;
    }
    int spheres[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        platform::Image image;
        std::string error;
        ASSERT_TRUE(platform::ReadImageFile(dir.File("Shot000" + std::to_string(i + 1) + ".TGA"), &image, &error))
            << error << output;
        spheres[i] = SphereLikePixels(image);
    }
    // The nearest sphere alone covers a good part of the sky (about 120,000 pixels of 240,000).
    EXPECT_GT(spheres[1], spheres[0] + 30000) << spheres[0] << " " << spheres[1] << " " << spheres[2];
    EXPECT_GT(spheres[1], spheres[2] + 30000) << spheres[0] << " " << spheres[1] << " " << spheres[2];
}

// The editor's catalogue (which the editor saves byte for byte as built) in the game: its near event,
// character AI and character modifier come before its time node in the file, and the game reads the
// whole mission, down to the pedestrian, boss, script-parameter and multiplayer nodes and the scene
// and light nodes at its end.
TEST(EditorZrgameTest, TheGameReadsTheCatalogueWholeWithTheNodesOnlyTheEditorWrote) {
    TempDir dir;
    CopyRunData(dir.Path());
    dir.Write("Catalogue.cfg", std::string("DEBUG 1\r\n") + kProgramStartScript +
                                   "CREATEMENU Profile.zrMenu\r\n"
                                   "MENUENABLED 0\r\n"
                                   "CREATESPGAME EditorCatalogue\r\n"
                                   "BLOCK\r\n"
                                   "WAIT 0.2\r\n"
                                   "ENTITYDUMP\r\n"
                                   "EXIT\r\n");
    ChildProcess game(ZRGAME_PATH, {"Catalogue.cfg"}, dir.Path(),
                      {"ZR_HEADLESS=1", "SDL_AUDIODRIVER=dummy", "QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + dir.Path()});
    ASSERT_TRUE(game.Started());
    game.CloseInput();
    const int code = game.Wait(kEventTimeout);
    const std::string output = game.Output();
    ASSERT_EQ(code, 0) << output;
    EXPECT_EQ(output.find("Unknown ClassID"), std::string::npos) << output;
    for (const char* name : {"zrNearEvent", "zrCreateCharacterAI", "zrModifyCharacter", "zrTimeTrigger", "zrCreatePed",
                             "zrSpawnPedestrians", "zrSpawnBoss", "zrScriptParameter", "zrMPCreateCar", "zrMPAction",
                             "zrMPScoreMenu", "zrLoadSky", "zrCreateShip", "zrCheckpoint", "zrFinish",
                             "zrCreateCamera", "zrBuildingTrigger", "zrCreateSpotLight", "zrCreateFastLight",
                             "zrGlobalLighting"})
        EXPECT_NE(output.find(name), std::string::npos) << name << "\n" << output;
}

}  // namespace
}  // namespace zr::test
