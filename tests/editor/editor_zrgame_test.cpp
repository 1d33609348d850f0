// zrgame itself with the mission editor, headless (SDL's and Qt's offscreen platforms): a debugging
// run starts RaceDemo and takes three screenshots, with MISSIONEDITOR between them. The first
// MISSIONEDITOR loads the editor's module and opens the editor on RaceDemo, whose checkpoints the
// game then draws with their pass spheres, see-through; the second only turns that drawing off again.
// So only the middle picture shows the spheres, the sky through them. The program ends cleanly
// without an error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>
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

int Channel(uint32_t pixel, int shift) {
    return static_cast<int>((pixel >> shift) & 0xFF);
}

int Difference(uint32_t a, uint32_t b) {
    return std::abs(Channel(a, 0) - Channel(b, 0)) + std::abs(Channel(a, 8) - Channel(b, 8)) +
           std::abs(Channel(a, 16) - Channel(b, 16));
}

// What the spheres of the middle picture do to the sky and the walls: the pixels of the upper half
// where it differs from both others while those two agree (the cars that move between the pictures
// are left out); of those that were clearly coloured (the blue sky, the walls' red squares), how many
// still show their colour through the sphere (the same strongest channel, still coloured; a lit
// sphere drawn opaque is a neutral grey all over).
struct Tint {
    int tinted = 0, coloured = 0, showThrough = 0;
};

// The strongest channel's shift (0 red, 8 green, 16 blue) and how far the pixel is from grey.
std::pair<int, int> Colour(uint32_t pixel) {
    int strongest = 0, most = -1, least = 256;
    for (int shift : {0, 8, 16}) {
        const int c = Channel(pixel, shift);
        if (c > most) {
            most = c;
            strongest = shift;
        }
        least = std::min(least, c);
    }
    return {strongest, most - least};
}

Tint SphereTint(const platform::Image (&shots)[3]) {
    Tint tint;
    for (int y = 0; y < shots[1].height / 2; ++y)
        for (int x = 0; x < shots[1].width; ++x) {
            const uint32_t before = shots[0].Pixel(x, y), with = shots[1].Pixel(x, y), after = shots[2].Pixel(x, y);
            if (Difference(before, after) >= 12 || Difference(with, before) < 12 || Difference(with, after) < 12)
                continue;
            ++tint.tinted;
            const auto [was, wasColoured] = Colour(before);
            if (wasColoured < 40) continue;
            ++tint.coloured;
            const auto [is, isColoured] = Colour(with);
            if (is == was && isColoured >= 15) ++tint.showThrough;
        }
    return tint;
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
    platform::Image shots[3];
    for (int i = 0; i < 3; ++i) {
        std::string error;
        ASSERT_TRUE(platform::ReadImageFile(dir.File("Shot000" + std::to_string(i + 1) + ".TGA"), &shots[i], &error))
            << error << output;
    }
    ASSERT_EQ(shots[0].width, shots[1].width);
    ASSERT_EQ(shots[1].width, shots[2].width);
    // The nearest sphere alone covers a good part of the sky (about 120,000 pixels of 240,000), and
    // the sky shows through it.
    const Tint tint = SphereTint(shots);
    EXPECT_GT(tint.tinted, 30000);
    EXPECT_GT(tint.coloured, 30000);
    EXPECT_GT(tint.showThrough, tint.coloured * 9 / 10) << tint.showThrough << " of " << tint.coloured;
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
