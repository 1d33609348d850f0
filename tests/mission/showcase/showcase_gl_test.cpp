// The showcase drawn: the program runs in this process as its entry runs it (its subsystems up to
// the race's nodes, RunApplication, a copy of the run data, the headless display, post effects on)
// on a manual clock of 40 ms frames. The first frame of the game the test reads back from the device
// is black (the screen image); the bloom joins the registry once the image begins to fade out, not
// before; and once the fade is over the arrow shows over the Hauler: the same frame of a run whose
// show-model node was reset at the start differs from it. The compared frames are kept in the build
// tree for review.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "devices/input/input_manager.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/post_effects.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/mission_loading.h"
#include "mission/nodes/presentation_nodes.h"
#include "mission/race/race_nodes.h"
#include "platform/window/zr_window.h"
#include "tests/gui/program/program_subsystems.h"
#include "tests/support/program_game_session.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"

namespace zr::test {
namespace {

const char kScript[] =
    "APPNAME zrEngine Application\r\n"
    "VAR VideoMode 800x600@32\r\n"
    "FILE Config.cfg\r\n"
    "LANGUAGE English\r\n"
    "VAR PostFX 1\r\n"
    "BLOCK\r\n"
    // Every frame sleeps 40 ms on the test's clock: the frame time.
    "SLEEPTIME 0.04\r\n"
    "CREATESPGAME Showcase\r\n"
    "BLOCK\r\n"
    "TESTSTEP\r\n";

// The game frame (counted from the first) that is compared: the fade (1.5 s) is over.
constexpr int kComparedFrame = 45;

// What one run saw.
struct ShowcaseRun {
    int code = -1;
    bool limitReached = false;
    std::string log;
    std::vector<uint32_t> first;     // the first frame of the game
    std::vector<uint32_t> compared;  // frame kComparedFrame
    int width = 0, height = 0;
    float imageElapsedAtFirst = -1.0f;
    bool bloomBeforeFadeOut = false;
    float bloomSeenAt = -1.0f;  // the image's time when the bloom was first in the registry
    float imageElapsedAtCompared = -1.0f;
};

bool HasBloom(GameMLP* game) {
    for (const auto& [id, e] : game->GetRegistry()->Entities())
        if (dynamic_cast<zrPostBloom*>(e)) return true;
    return false;
}

template <class T>
T* FindNode(GameMLP* game) {
    for (const auto& [id, e] : game->GetRegistry()->Entities())
        if (auto* t = dynamic_cast<T*>(e)) return t;
    return nullptr;
}

// Runs the showcase; withArrow false resets the show-model node at the first frame (no arrow).
ShowcaseRun RunShowcase(bool withArrow) {
    ShowcaseRun run;
    TempDir dir;
    LogCapture log{1};
    CopyRunData(dir.Path());
    char cwd[4096];
    const std::string oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    if (chdir(dir.Path().c_str()) != 0) return run;
    ScopedEnvironment env;
    env.Set("ZR_HEADLESS", "1");

    ManualClock clock;
    zrEngine engine(clock);
    ApplicationSettings settings;
    settings.configScript = u"Program.cfg";
    settings.windowed = true;
    dir.Write("Program.cfg", kScript);

    int gameFrame = 0;
    auto step = [&](int) -> bool {
        zrEngine& e = engine;
        GameMLP* game = GameMLP::Current();
        if (!game || e.GetTopMLP() != game || !game->GetRegistry()) return true;
        auto* image = FindNode<zrScreenImage>(game);
        if (!image) return true;
        ++gameFrame;
        VideoDevice* video = e.GetVideoDevice();
        if (gameFrame == 1) {
            run.imageElapsedAtFirst = image->elapsed;
            video->CaptureScreen(run.first, &run.width, &run.height);
            if (!withArrow)
                if (auto* model = FindNode<zrShowModel>(game)) {
                    uint8_t unused = 0;
                    model->HandleMessage(msg::zrTriggerReset.Hash(), &unused, 1, 0);
                }
        }
        const bool bloom = HasBloom(game);
        if (bloom && image->elapsed < image->fadeIn + image->wait) run.bloomBeforeFadeOut = true;
        if (bloom && run.bloomSeenAt < 0.0f) run.bloomSeenAt = image->elapsed;
        if (gameFrame == kComparedFrame) {
            run.imageElapsedAtCompared = image->elapsed;
            int w = 0, h = 0;
            video->CaptureScreen(run.compared, &w, &h);
            return false;
        }
        return true;
    };

    ProgramDrawingSubsystem drawing;
    TestStepSubsystem test(step, 3000);
    GameSessionSubsystem gameSubsystem;
    MissionSubsystem missions;
    DriverNodesSubsystem driverNodes;
    RaceNodesSubsystem raceNodes;
    PlatformHooks hooks = ProgramWindowHooks();
    hooks.createInput = [] { return new ScriptedInputDevice; };
    zrGameContext::SetMissionReader(&ReadMissionForGame);
    InstallWorldHooks();
    run.code = RunApplication(engine, settings, hooks, {&drawing, &test, &gameSubsystem, &missions, &driverNodes, &raceNodes});
    Files().UnmountAll();
    run.limitReached = test.LimitReached();
    for (const std::string& line : log.Lines())
        run.log += line + "\n";
    if (chdir(oldDir.c_str()) != 0) run.code = -2;
    return run;
}

// Keeps a frame for review as a binary PPM.
void KeepFrame(const std::vector<uint32_t>& pixels, int width, int height, const std::string& name) {
    if (pixels.size() != static_cast<size_t>(width) * height) return;
    std::error_code error;
    std::filesystem::create_directories(ZR_SHOTS_DIR, error);
    std::ofstream out(std::string(ZR_SHOTS_DIR) + "/" + name + ".ppm", std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    for (uint32_t p : pixels) {
        const char rgb[3] = {static_cast<char>((p >> 16) & 0xFF), static_cast<char>((p >> 8) & 0xFF),
                             static_cast<char>(p & 0xFF)};
        out.write(rgb, 3);
    }
}

TEST(ShowcaseGlTest, TheShowcaseOpensBlackTurnsTheBloomOnAndShowsTheArrowOverTheHauler) {
    const ShowcaseRun with = RunShowcase(true);
    ASSERT_EQ(with.code, 0) << with.log;
    ASSERT_FALSE(with.limitReached) << "the showcase never got to its compared frame\n" << with.log;
    EXPECT_EQ(with.log.find("Unknown ClassID"), std::string::npos) << with.log;
    ASSERT_EQ(with.width, 800);
    ASSERT_EQ(with.height, 600);
    ASSERT_EQ(with.first.size(), 800u * 600u);

    // The first frame read back (the game has run at most a frame or two): the screen image covers
    // everything in black.
    EXPECT_GE(with.imageElapsedAtFirst, 0.0f);
    EXPECT_LT(with.imageElapsedAtFirst, 0.1f);
    int lit = 0;
    for (uint32_t p : with.first)
        if (((p >> 16) & 0xFF) > 2 || ((p >> 8) & 0xFF) > 2 || (p & 0xFF) > 2) ++lit;
    EXPECT_EQ(lit, 0) << "pixels that are not black in the first frame";

    // The bloom comes with the fade-out, not before it.
    EXPECT_FALSE(with.bloomBeforeFadeOut);
    EXPECT_GE(with.bloomSeenAt, 0.5f);
    EXPECT_LT(with.bloomSeenAt, 0.5f + 0.1f);

    // The same frame without the arrow.
    const ShowcaseRun without = RunShowcase(false);
    ASSERT_EQ(without.code, 0) << without.log;
    ASSERT_FALSE(without.limitReached) << without.log;
    ASSERT_EQ(without.compared.size(), with.compared.size());
    EXPECT_GE(with.imageElapsedAtCompared, 1.5f) << "the fade is not over yet";
    EXPECT_EQ(with.imageElapsedAtCompared, without.imageElapsedAtCompared);
    KeepFrame(with.compared, 800, 600, "ShowcaseWithArrow");
    KeepFrame(without.compared, 800, 600, "ShowcaseWithoutArrow");
    int changed = 0;
    int top = 600, bottom = 0;
    for (int y = 0; y < 600; ++y)
        for (int x = 0; x < 800; ++x) {
            const size_t i = static_cast<size_t>(y) * 800 + x;
            if ((with.compared[i] & 0xFFFFFF) == (without.compared[i] & 0xFFFFFF)) continue;
            ++changed;
            top = std::min(top, y);
            bottom = std::max(bottom, y);
        }
    EXPECT_GT(changed, 200) << "the arrow's pixels; the frames are in " << ZR_SHOTS_DIR;
    // The arrow stands over the cars, above the middle of the picture.
    EXPECT_LT(top, 300);
}

}  // namespace
}  // namespace zr::test
