#include "tests/gui/program/program_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

#include "core/base/file_system.h"
#include "core/window/zr_window.h"
#include "devices/audio/audio_device.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"

namespace zr::test {

namespace {

// Stands where the game's process will: the current menu's steps every frame.
class MenuDriver : public MLP {
public:
    explicit MenuDriver(zrEngine& engine) : MLP(u"MenuDriver"), engine_(engine) {}
    void Input(float) override {
        FlushRetiredMenus();
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Input();
    }
    void Update(float dt) override {
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Update(dt, 0);
    }
    void Render() override {
        if (VideoDevice* v = engine_.GetVideoDevice())
            v->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Render(0.0f, 0.0f);
    }

private:
    zrEngine& engine_;
};

}  // namespace

bool Shot::Parse(const std::string& bytes) {
    if (bytes.size() < 18) return false;
    const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
    if (b[2] != 2 || b[16] != 24) return false;
    width = b[12] | b[13] << 8;
    height = b[14] | b[15] << 8;
    if (bytes.size() < 18 + static_cast<size_t>(width) * height * 3) return false;
    rows.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t* p = b + 18 + (static_cast<size_t>(height - 1 - y) * width + x) * 3;
            rows[static_cast<size_t>(y) * width + x] = uint32_t{p[2]} << 16 | uint32_t{p[1]} << 8 | p[0];
        }
    return true;
}

int Shot::Count(int x0, int y0, int x1, int y1, const std::function<bool(uint32_t)>& test) const {
    int n = 0;
    for (int y = std::max(0, y0); y < std::min(height, y1); ++y)
        for (int x = std::max(0, x0); x < std::min(width, x1); ++x)
            if (test(At(x, y))) ++n;
    return n;
}

ProgramHarness::ProgramHarness() {
    char buf[PATH_MAX];
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    CopyRunData(dir.Path());
    if (dir.Read("Menu/Main.zrMenu").empty()) ADD_FAILURE() << "the demo data is missing (ZR_TEST_DATA)";
    if (chdir(dir.Path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.Path();
    setenv("ZR_HEADLESS", "1", 1);
}

ProgramHarness::~ProgramHarness() {
    Files().UnmountAll();
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
}

Shot ProgramHarness::ReadShot(int n) const {
    Shot shot;
    char name[32];
    std::snprintf(name, sizeof name, "Shot%04d.TGA", n);
    shot.Parse(dir.Read(name));
    return shot;
}

std::string ProgramHarness::LogText() const {
    std::string text;
    for (const std::string& line : log.Lines()) text += line + "\n";
    return text;
}

int ProgramHarness::Run(const std::string& script, const std::function<bool(int frame)>& step) {
    dir.Write("Program.cfg", script);
    settings.configScript = u"Program.cfg";
    settings.windowed = true;
    GuiHooks gui;
    gui.initFrontEnd = [this] {
        RegisterEngineMenuFunctions();
        if (registerFunctions) registerFunctions();
    };
    SetUpGui(engine, settings, gui);

    PlatformHooks hooks;
    hooks.createWindow = [](const WString& title, const WindowRect& client, bool fullScreen) -> WindowBase* {
        return zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* w, int32_t* h) { return GetDesktopSize(w, h); };
    hooks.createVideo = [] {
        RegisterMaterials();
        return CreateVideoDevice();
    };
    hooks.createInput = [this] {
        input = new ScriptedInputDevice;
        return input;
    };
    hooks.videoSetup = [this] { LoadFonts(engine.GetVideoDevice()); };
    MenuDriver driver(engine);
    hooks.registerFactories = [this, &driver](zrEngine& e) {
        e.SetTopMLP(&driver, true);
        // The clock moves on after everything a frame queued (a screenshot restarts the frame
        // timer), so that every frame after the first takes dt.
        e.AddOwnedCommand(std::make_unique<FunctionCommand>(u"TESTCLOCK", [this](const WString&) {
            clock.Advance(dt);
        }));
    };
    std::unique_ptr<SpriteRenderer> sprites;
    engine.SetStartRunningHook([this, &sprites] {
        sprites = std::make_unique<SpriteRenderer>(*engine.GetVideoDevice());
        SetSpriteRenderer(sprites.get());
    });
    engine.SetDeviceDeleter([&sprites](VideoDevice* video, AudioDevice* audio, WindowBase* window) {
        sprites.reset();
        ReleaseFonts();
        delete audio;
        delete video;
        delete window;
    });
    int frame = 0;
    engine.SetFrameHook([&](float) {
        if (!step(++frame)) engine.RequestStop();
        engine.QueueConsoleLine(u"TESTCLOCK");
    });
    const int code = RunApplication(engine, settings, hooks);
    engine.SetFrameHook(nullptr);
    return code;
}

}  // namespace zr::test
