// Cost of a frame of the race HUD page with 32 racers, drawn headless on the real device:
//
//   race_hud_bench [frames]
//
// Prints the mean milliseconds per frame of the page's Input, Update and Render steps (Render: the
// draw calls issued; "Render + finish": with the frame read back, which waits for the renderer),
// over the frames after ten warm-up frames. ZR_TEST_DATA names the run data (build/rundata by
// default).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/base/file_system.h"
#include "core/base/format.h"
#include "core/base/language.h"
#include "core/base/resource_factory.h"
#include "core/engine/process/engine_access.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture_loaders.h"
#include "game/hud/race_hud_functions.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_services.h"
#include "gui/widgets/widget_factories.h"
#include "platform/gl/egl_context.h"
#include "tests/game/hud/race_hud_world.h"
#include "tests/gui/gui_engine_double.h"

namespace zr {
namespace {

using Clock = std::chrono::steady_clock;

// Times the race HUD page by running its menu steps over a world of 32 cars on a headless device.
// Run sets up data, device, fonts and menu functions in that order, then steps time by a fixed
// 1/60 second per frame and adds up the milliseconds between clock readings, converted by Ms. The
// sums are divided by the number of measured frames at the end. The world, the map texture and the
// menu must be gone before the GUI and fonts are shut down.
double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

int Run(int frames) {
    const std::string root = test::GuiRunData().string();
    // The last argument 0 keeps a value already set in the environment.
    setenv("ZR_TEST_DATA", root.c_str(), 0);
    if (!test::LoadDemoCars()) {
        std::fprintf(stderr, "no demo cars under %s\n", root.c_str());
        return 1;
    }
    test::HeadlessMenuDevice scene("zr_race_hud_bench");
    if (!scene.device) {
        std::fprintf(stderr, "no headless GL context\n");
        return 1;
    }
    VideoDevice* device = scene.device.get();
    test::FakeEngine& engine = scene.engine;
    std::vector<uint32_t>& pixels = scene.pixels;
    LoadFonts(device);
    SetWidgetFactoryInit(&InitWidgetFactories);
    SetFrontEndInit([] {
        RegisterEngineMenuFunctions();
        InitRaceHudMenus();
    });

    // Sums in milliseconds over the measured frames.
    double input = 0, update = 0, render = 0, finish = 0;
    int measured = 0;
    {
        auto world = std::make_unique<test::RaceHudWorld>();
        for (int i = 0; i < 32; ++i)
            world->AddCar(FormatString("Racer %d", i + 1).c_str(), Vector3(6.0f * i, 1.0f, 0.0f));
        // Car 20 is both the one viewed and the one whose speed and engine revs change below, so
        // the page has new values to show.
        world->View(world->cars[20]);
        world->AddRace(3);
        std::unique_ptr<Texture> map = LoadMenuTexture(u"HUD_Gauge.ZRT");
        world->reader.map = map.get();
        // Gives each entry its own text: entry 15 gets 15 * 7 % 100 = 5 and reads "+15.05".
        for (size_t i = 0; i < world->Entries().size(); ++i)
            world->Entries()[i].text = FormatString("+%d.%02d", static_cast<int32_t>(i), static_cast<int32_t>(i * 7 % 100));
        GameMenu menu(u"RacingHUD.zrMenu", false);
        menu.SetEnabled(true);
        menu.Update(10.0f, 0);
        for (int f = 0; f < frames + 10; ++f) {
            const float dt = 1.0f / 60.0f;
            // Time moves by a fixed step, so what the page shows does not depend on how fast the
            // machine draws.
            engine.time += dt;
            world->finish->Standings().raceTime += dt;
            world->cars[20]->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, 0.5f * f));
            // Climbs by 97 a frame and wraps below 9000: frame 92 gives 8924, frame 93 gives 21.
            world->cars[20]->engineRpm = static_cast<float>((f * 97) % 9000);
            // Clearing happens before the first clock reading and is not part of any figure.
            device->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
            const auto t0 = Clock::now();
            engine.input.Update(dt);
            menu.Input();
            const auto t1 = Clock::now();
            menu.Update(dt, 0);
            const auto t2 = Clock::now();
            menu.Render(0.0f, 0.0f);
            const auto t3 = Clock::now();
            int32_t w = 0, h = 0;
            device->CaptureScreen(pixels, &w, &h);
            const auto t4 = Clock::now();
            // The first ten frames run in full but are not counted, so measured ends up equal to
            // frames.
            if (f < 10) continue;
            input += Ms(t1 - t0);
            update += Ms(t2 - t1);
            render += Ms(t3 - t2);
            // Counted from t2, so this figure includes the Render time.
            finish += Ms(t4 - t2);
            ++measured;
        }
        // The world's reader holds a plain pointer to the map. Left to scope end, the map,
        // declared later, would be destroyed first.
        world.reset();
    }
    std::printf("race HUD page, 32 racers, %d frames: Input %.4f ms, Update %.4f ms, Render %.4f ms "
                "(Render + finish %.4f ms) per frame\n",
                measured, input / measured, update / measured, render / measured, finish / measured);
    // The device in scene is still alive here, as it is destroyed only when Run returns.
    ShutDownGui();
    ReleaseFonts();
    return 0;
}

}  // namespace
}  // namespace zr

int main(int argc, char** argv) {
    // Text that is no number gives 0 and is raised to 1, so at least one frame is measured and the
    // means never divide by zero.
    const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 600;
    return zr::Run(frames);
}
