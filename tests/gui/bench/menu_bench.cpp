// Cost of a menu frame (input, update and render steps) drawn headless on the real device:
//
//   menu_bench [--benchmark_filter=...]
//
// "Console": the graphical console fully shown with 301 lines (about 28 rows visible).
// "Options": the options page over the main page, its display-mode list filled with 12 rows.
// Each frame ends by reading the frame back, which waits for the renderer to finish; "ReadBack"
// is that read alone, to be taken off the others. Times are per frame, in milliseconds.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/base/file_system.h"
#include "core/base/language.h"
#include "core/base/resource_factory.h"
#include "core/engine/process/engine_access.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture_loaders.h"
#include "gui/console/gui_console.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "gui/menu/menu_links.h"
#include "gui/menu/menu_pages.h"
#include "gui/widgets/button.h"
#include "gui/widgets/widget_factories.h"
#include "platform/gl/egl_context.h"
#include "tests/gui/gui_engine_double.h"

namespace zr {
namespace {

// Rows for the display-mode list.
class Rows : public Entity {
    ZR_ENTITY_ROOT_CLASS(Rows)
public:
    Rows() { ZR_HANDLE_MESSAGE(msg::zrMenuItemUpdateItems, OnItems); }
    void OnItems(void* p, int32_t s) {
        auto* q = PayloadAs<MenuUpdateItemsPayload>(p, s);
        while (q && q->rows && q->rows->size() < 12) {
            zrGameMenuItem* row = LoadMenu(u"OptionsRow.zrMenu", false);
            if (!row) return;
            if (auto* b = dynamic_cast<zrButton*>(row))
                b->SetPos(Vector2(0, 20.0f * static_cast<float>(q->rows->size())));
            q->rows->push_back(row);
        }
    }
};

// The device, fonts and menus of one benchmark; null device when GL cannot be had.
struct Scene : test::HeadlessMenuDevice {
    Scene() : HeadlessMenuDevice("zr_menu_bench") {
        if (!device) return;
        LoadFonts(device.get());
        SetWidgetFactoryInit(&InitWidgetFactories);
        SetFrontEndInit([this] {
            RegisterEngineMenuFunctions();
            MenuFunctionRegistry::AddNamed(&rows, u"zrVideoMode");
        });
    }
    ~Scene() {
        console.reset();
        ShutDownGui();
        ReleaseFonts();
    }

    Rows rows;
    std::unique_ptr<zrGUIConsole> console;
};

void Console(benchmark::State& state) {
    Scene scene;
    if (!scene.device) {
        state.SkipWithError("no headless GL context");
        return;
    }
    scene.console = std::make_unique<zrGUIConsole>();
    for (int i = 0; i < 320; ++i) LogMessage("Line %d of the console: ^1colour^7 and some more text to draw", i);
    scene.console->Activate();
    for (int i = 0; i < 4; ++i) scene.console->Update(0.25f);
    for (auto _ : state) {
        scene.engine.input.Update(1.0f / 60.0f);
        scene.Clear();
        scene.console->InputStep(1.0f / 60.0f);
        scene.console->Update(1.0f / 60.0f);
        scene.console->Render();
        scene.ReadBack();
    }
    state.counters["lines"] = static_cast<double>(scene.console->GetLines().Lines().size());
}

void Options(benchmark::State& state) {
    Scene scene;
    if (!scene.device) {
        state.SkipWithError("no headless GL context");
        return;
    }
    GameMenu menu(u"Main.zrMenu", true);
    menu.SetEnabled(true);
    menu.Update(0.05f, 0);
    SwitchToMenu(u"Options.zrMenu", &menu.GetOpenItems());
    scene.engine.input.SetCursorPosition(600, 300);
    for (auto _ : state) {
        scene.engine.input.Update(1.0f / 60.0f);
        scene.Clear();
        menu.Input();
        menu.Update(1.0f / 60.0f, 0);
        menu.Render(0.0f, 0.0f);
        scene.ReadBack();
    }
    state.counters["open"] = static_cast<double>(menu.GetOpenItems().size());
}

void ReadBack(benchmark::State& state) {
    Scene scene;
    if (!scene.device) {
        state.SkipWithError("no headless GL context");
        return;
    }
    for (auto _ : state) {
        scene.Clear();
        scene.ReadBack();
    }
}

BENCHMARK(Console)->Unit(benchmark::kMillisecond);
BENCHMARK(Options)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBack)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zr

BENCHMARK_MAIN();
