// AirDemo seen: the program runs in this process as its entry runs it (the program's subsystems,
// RunApplication, a copy of the run data, the headless display, a scripted input device read
// through the front-end's key bindings) on a manual clock. The game's camera sits behind the
// helicopter the player flies and looks along its nose; the helicopter's HUD shows its pictures in
// their corners and its health bar halves with half the health; the first mouse button held fires
// the gun; the second held frees the cursor and, released, fires the rocket turret (mask 2) once.
// The screenshots are copied next to the test binary for review.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_application.h"
#include "core/base/file_system.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "core/engine/subsystem.h"
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_optimizer.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "frontend/career/career_data.h"
#include "frontend/core/front_end.h"
#include "frontend/menus/profile_menus.h"
#include "game/camera/entity_camera.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "game/game_startup.h"
#include "gui/fonts/font_table.h"
#include "gui/startup/gui_startup.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"
#include "platform/window/zr_window.h"
#include "tests/gui/program/program_harness.h"
#include "tests/gui/program/program_subsystems.h"
#include "tests/support/test_support.h"
#include "tests/support/tone_estimate.h"
#include "vehicles/aircraft/chopper.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"

namespace zr::test {
namespace {

template <class T>
std::vector<T*> All(GameMLP* game) {
    std::vector<T*> list;
    for (auto& kv : game->GetRegistry()->Entities())
        if (auto* t = dynamic_cast<T*>(kv.second)) list.push_back(t);
    return list;
}

const char kScript[] =
    "APPNAME zrEngine Application\r\n"
    "VAR VideoMode 800x600@32\r\n"
    "FILE Config.cfg\r\n"
    "LANGUAGE English\r\n"
    "BLOCK\r\n"
    "SLEEPTIME 0.04\r\n"
    "CREATEMENU Profile.zrMenu\r\n"
    "MENUENABLED 0\r\n"
    "CREATESPGAME AirDemo\r\n"
    "BLOCK\r\n"
    "TESTSTEP\r\n";

// What the run saw.
struct Seen {
    bool behind = false;         // the camera is behind the helicopter
    bool alongNose = false;      // a point far along the nose lies in the view, one far behind does not
    float fullHealth = 0.0f, halfHealth = 0.0f;
    int32_t bulletsBefore = -1, bulletsAfter = -1;
    bool cursorFreed = false;
    float turnWhileFree = 1.0f;
    int32_t rocketsBefore = -1, rocketsWhileHeld = -1, rocketsAfter = -1;
    float reloadBefore = -1.0f, reloadAfter = -1.0f;
};

TEST(AircraftPresentationProgramTest, TheHelicopterIsSeenFromBehindWithItsHudAndItsWeaponsFire) {
    TempDir dir;
    LogCapture log{1};
    CopyRunData(dir.Path());
    ASSERT_FALSE(dir.Read("Scripts/AirDemo.zrScript").empty()) << "the demo data is missing (ZR_TEST_DATA)";
    char cwd[4096];
    const std::string oldDir = getcwd(cwd, sizeof cwd) ? cwd : ".";
    ASSERT_EQ(chdir(dir.Path().c_str()), 0);
    ScopedEnvironment env;
    env.Set("ZR_HEADLESS", "1");
    env.Set("SDL_AUDIODRIVER", "dummy");
    SetProfileBaseFolder(std::string());
    CurrentProfilePath().clear();
    DestroyCurrentCareer();

    Seen seen;
    int state = 0, waitUntil = 0, shots = 0;
    ScriptedInputDevice* input = nullptr;
    ManualClock clock;
    zrEngine engine(clock);
    ApplicationSettings settings;
    settings.configScript = u"Program.cfg";
    settings.windowed = true;
    dir.Write("Program.cfg", kScript);

    // The helicopter's weapons of a kind: the chain guns' bullets fired, and its rockets in flight.
    auto bulletsOf = [](GameMLP* game, const zrChopper* c) {
        int32_t n = 0;
        for (zrChainGun* gun : All<zrChainGun>(game))
            if (gun->owner == c) n += gun->bulletsFired;
        return n;
    };
    // Every rocket made so far: those in flight and those back in the free list.
    auto rocketsMade = [](GameMLP* game) {
        return static_cast<int32_t>(All<zrNewRocket>(game).size() + FreeRocketCount());
    };
    // The reload time of the helicopter's rocket launchers (above 0 for a while after a shot).
    auto launcherReload = [](GameMLP* game, const zrChopper* c) {
        float most = 0.0f;
        for (zrRocketLauncher* l : All<zrRocketLauncher>(game))
            if (l->owner == c) most = std::max(most, l->reloadTime);
        return most;
    };

    auto step = [&](int frame) -> bool {
        GameMLP* game = GameMLP::Current();
        if (!game || !game->GetRegistry() || !game->IsLoaded() || !input) return true;
        std::vector<zrChopper*> choppers = All<zrChopper>(game);
        zrEntityCamera* camera = game->GetEntityCamera();
        if (choppers.empty() || !camera || camera->target != choppers[0]->GetId()) return true;
        zrChopper* c = choppers[0];
        switch (state) {
            case 0:  // Let the camera settle behind the helicopter.
                waitUntil = frame + 25;
                state = 1;
                return true;
            case 1: {
                if (frame < waitUntil) return true;
                zrCamera* view = game->GetCamera();
                const Vector3 nose = c->NoseDirection();
                seen.behind = Vector3::Dot(c->GetPosition() - view->GetPosition(), nose) > 50.0f;
                const Frustum& f = view->GetFrustum();
                seen.alongNose = f.IntersectsBox(BoundingBox{c->GetPosition() + nose * 3000.0f, Vector3(1, 1, 1)}) &&
                                 !f.IntersectsBox(BoundingBox{c->GetPosition() - nose * 3000.0f, Vector3(1, 1, 1)});
                seen.fullHealth = c->health;
                engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
                state = 2;
                return true;
            }
            case 2: {  // Half the health gone.
                zrDamageMessage d;
                d.amount = c->health * 0.5f;
                d.kind = kDamageHit;
                c->HandleMessage(msg::zrDamageMessage.Hash(), &d, static_cast<int32_t>(sizeof d), 0);
                seen.halfHealth = c->health;
                state = 3;
                return true;
            }
            case 3:
                engine.QueueConsoleLine(u"SCREENSHOT");
                ++shots;
                seen.bulletsBefore = bulletsOf(game, c);
                input->Press(kKeyMouse0);
                waitUntil = frame + 10;
                state = 4;
                return true;
            case 4:
                if (frame < waitUntil) return true;
                seen.bulletsAfter = bulletsOf(game, c);
                input->Release(kKeyMouse0);
                seen.rocketsBefore = rocketsMade(game);
                seen.reloadBefore = launcherReload(game, c);
                input->Press(kKeyMouse1);
                waitUntil = frame + 3;
                state = 5;
                return true;
            case 5:
                if (frame < waitUntil) return true;
                input->QueueMouseMotion(60.0f, 30.0f, 0.0f);
                waitUntil = frame + 2;
                state = 6;
                return true;
            case 6:
                if (frame < waitUntil) return true;
                seen.cursorFreed = c->cursor[0] != 400.0f && c->cursor[1] != 300.0f;
                seen.turnWhileFree = c->control.mouseTurn;
                seen.rocketsWhileHeld = rocketsMade(game);
                input->Release(kKeyMouse1);
                waitUntil = frame + 2;
                state = 7;
                return true;
            case 7:
                if (frame < waitUntil) return true;
                seen.reloadAfter = launcherReload(game, c);
                waitUntil = frame + 10;
                state = 8;
                return true;
            case 8:
                if (frame < waitUntil) return true;
                seen.rocketsAfter = rocketsMade(game);
                return false;
        }
        return false;
    };

    TestStepSubsystem test(step, 3000);
    int code = 0;
    {
        ProgramDrawingSubsystem drawing;
        ProgramGameSubsystems game(engine);
        std::vector<Subsystem*> subsystems = {&drawing, &test};
        for (Subsystem* s : game.List())
            subsystems.push_back(s);
        const PlatformHooks hooks = ProgramTestHooks([&input](ScriptedInputDevice* made) { input = made; });
        code = RunApplication(engine, settings, hooks, subsystems);
    }
    Files().UnmountAll();
    ASSERT_EQ(chdir(oldDir.c_str()), 0);
    std::string logText;
    for (const std::string& line : log.Lines())
        logText += line + "\n";
    EXPECT_EQ(code, 0) << logText;
    EXPECT_FALSE(test.LimitReached()) << "the run did not get through its steps (state " << state << ")\n" << logText;
    KeepShots(dir, ZR_SHOTS_DIR, {{1, "FullHealth"}, {2, "HalfHealth"}});

    // The camera behind the helicopter, looking along its nose.
    EXPECT_TRUE(seen.behind);
    EXPECT_TRUE(seen.alongNose);

    // The HUD's pictures in their corners; the health bar halved.
    ASSERT_EQ(shots, 2) << logText;
    Shot full, half;
    ASSERT_TRUE(full.Parse(dir.Read(ShotFileName(1))));
    ASSERT_TRUE(half.Parse(dir.Read(ShotFileName(2))));
    ASSERT_EQ(full.width, 800);
    ASSERT_EQ(full.height, 600);
    auto blue = [](uint32_t p) { return Blue(p) > 100 && Blue(p) > Red(p) + 40; };
    auto green = [](uint32_t p) { return Green(p) > 120 && Green(p) > Red(p) + 40 && Green(p) > Blue(p) + 30; };
    auto red = [](uint32_t p) { return Red(p) > 150 && Green(p) < 90 && Blue(p) < 90; };
    EXPECT_GT(full.Count(8, 8, 96, 100, blue), 3000) << "the weapons panel in the top-left corner";
    EXPECT_GT(full.Count(800 - 4 - 128, 600 - 4 - 128, 796, 596, green), 300) << "the radar in the bottom-right corner";
    EXPECT_EQ(seen.fullHealth, 250.0f);
    EXPECT_EQ(seen.halfHealth, 125.0f);
    // The bar's rows above the gun heat bar: 580 to 585, from x 4 to 164 at full health.
    const int fullLeft = full.Count(6, 580, 80, 586, red), fullRight = full.Count(90, 580, 160, 586, red);
    const int halfLeft = half.Count(6, 580, 80, 586, red), halfRight = half.Count(90, 580, 160, 586, red);
    EXPECT_GT(fullLeft, 300);
    EXPECT_GT(fullRight, 300);
    EXPECT_GT(halfLeft, 300) << "the left half stays";
    EXPECT_LT(halfRight, 20) << "the right half is gone";

    // The gun fires while the first button is held.
    EXPECT_GE(seen.bulletsBefore, 0);
    EXPECT_GT(seen.bulletsAfter, seen.bulletsBefore) << logText;
    // The second button frees the cursor and stops the steering; released, one rocket.
    EXPECT_TRUE(seen.cursorFreed);
    EXPECT_EQ(seen.turnWhileFree, 0.0f);
    EXPECT_EQ(seen.rocketsBefore, 0);
    EXPECT_EQ(seen.reloadBefore, 0.0f);
    EXPECT_EQ(seen.rocketsWhileHeld, 0) << "nothing fires while the button is held";
    EXPECT_GT(seen.reloadAfter, 0.0f) << "the rocket launcher fired on the release\n" << logText;
    EXPECT_EQ(seen.rocketsAfter, 1) << "one rocket\n" << logText;
}

}  // namespace
}  // namespace zr::test
