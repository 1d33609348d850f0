/*
 * Starts the application inside the test on a copied data folder and lets the test act once per
 * frame. The constructor enters the folder, Run writes the script there and starts the application
 * with a MenuDriver as the top process, and the destructor returns to the old folder. MenuDriver
 * passes input, update and drawing to the current menu and calls the test's step from Render.
 * After each step Run queues TESTCLOCK, which moves the manual clock on by dt, so the frame time
 * comes from dt and not from the machine's speed.
 */
#include "tests/gui/program/program_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "core/base/file_system.h"
#include "core/engine/command_queue.h"
#include "core/engine/process/console_command.h"
#include "core/engine/subsystem.h"
#include "devices/audio/audio_device.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/video_device.h"
#include "gui/fonts/font_table.h"
#include "gui/menu/game_menu.h"
#include "gui/menu/menu_functions.h"
#include "platform/window/zr_window.h"
#include "tests/gui/program/program_subsystems.h"

namespace zr::test {

namespace {

// Stands where the game's process will: the current menu's steps every frame. The test's step of
// the frame runs when the frame is drawn, after the console's update and before the picture.
class MenuDriver : public MLP {
public:
    MenuDriver(zrEngine& engine, std::function<void(int frame)> step)
        : MLP(u"MenuDriver"), engine_(engine), step_(std::move(step)) {}
    // Retired menus are flushed before the current one is fetched, and also on frames without an
    // enabled menu.
    void Input(float) override {
        FlushRetiredMenus();
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Input();
    }
    void Update(float dt) override {
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Update(dt, 0);
    }
    void Render() override {
        // Frames count from 1. The step comes before the clear and the drawing, so what it changes
        // in a menu is in this frame's picture; the menu is fetched afterwards because the step
        // may have opened or closed one.
        step_(++frame_);
        if (VideoDevice* v = engine_.GetVideoDevice())
            v->Clear(kClearTarget | kClearDepth | kClearStencil, ColorF{0, 0, 0, 1}, 1.0f, 0);
        if (GameMenu* m = GetCurrentMenu(); m && m->IsEnabled()) m->Render(0.0f, 0.0f);
    }

private:
    zrEngine& engine_;
    std::function<void(int frame)> step_;
    int frame_ = 0;
};

// The test's process on top with the test clock's command (the drawing is the program's:
// ProgramDrawingSubsystem).
class TestSubsystem : public Subsystem {
public:
    TestSubsystem(ProgramHarness& harness, MenuDriver& driver) : harness_(harness), driver_(driver) {}
    const char* Name() const override { return "menu test"; }
    void RegisterFactories(zrEngine& engine) override {
        engine.SetTopMLP(&driver_, true);
        // The clock moves on after everything a frame queued (a screenshot restarts the frame
        // timer), so that every frame after the first takes dt.
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"TESTCLOCK", [this](const WString&) {
            // dt is read when the command runs, so a value the step sets in this frame already
            // counts for this advance.
            harness_.clock.Advance(harness_.dt);
        }));
    }

private:
    ProgramHarness& harness_;
    MenuDriver& driver_;
};

}  // namespace

ProgramHarness::ProgramHarness() {
    char buf[PATH_MAX];
    // Taken before the chdir below, for the destructor to return to; if getcwd fails, "." makes
    // that return stay where it is.
    oldDir_ = getcwd(buf, sizeof buf) ? buf : ".";
    CopyRunData(dir.Path());
    if (dir.Read("Menu/Main.zrMenu").empty()) ADD_FAILURE() << "the demo data is missing (ZR_TEST_DATA)";
    if (chdir(dir.Path().c_str()) != 0) ADD_FAILURE() << "cannot enter " << dir.Path();
    setenv("ZR_HEADLESS", "1", 1);
}

ProgramHarness::~ProgramHarness() {
    Files().UnmountAll();
    // Members are destroyed after this body, so the process has left the folder before dir goes.
    if (chdir(oldDir_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << oldDir_;
}

std::string ShotFileName(int n) {
    char name[32];
    std::snprintf(name, sizeof name, "Shot%04d.TGA", n);
    return name;
}

Shot ReadShotFile(const TempDir& dir, int n) {
    Shot shot;
    shot.Parse(dir.Read(ShotFileName(n)));
    return shot;
}

void KeepShots(const TempDir& dir, const std::string& reviewFolder,
               std::initializer_list<std::pair<int, const char*>> shots) {
    // With an error_code these calls report a failure instead of throwing, so one missing shot
    // does not stop the copying of the rest.
    std::error_code error;
    std::filesystem::create_directories(reviewFolder, error);
    for (const auto& [n, name] : shots)
        std::filesystem::copy_file(dir.File(ShotFileName(n)), reviewFolder + "/" + name + ".TGA",
                                   std::filesystem::copy_options::overwrite_existing, error);
}

Shot ProgramHarness::ReadShot(int n) const {
    return ReadShotFile(dir, n);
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
    // These two are handed over as they are now, so a test sets them before Run; registerFunctions
    // is read through this when the hook runs.
    gui.tickOnlineClient = tickOnlineClient;
    gui.tickLobby = tickLobby;
    GuiSubsystem guiSubsystem(gui);
    // The graphical console, as the program gives it to the engine.
    engine.SetConsoleFactory(&MakeGuiConsole);
    // A false step only requests the stop; the clock's command is queued on that last frame too.
    MenuDriver driver(engine, [&](int frame) {
        if (!step(frame)) engine.RequestStop();
        engine.QueueConsoleLine(u"TESTCLOCK");
    });
    ProgramDrawingSubsystem drawing;
    TestSubsystem test(*this, driver);

    PlatformHooks hooks = ProgramWindowHooks();
    if (realInput) {
        hooks.createInput = [] { return CreateInputDevice(); };
    } else {
        hooks.createInput = [this] {
            // Set when the application asks for its input device, so a test uses input from its
            // step, not before Run.
            input = new ScriptedInputDevice;
            return input;
        };
    }
    return RunApplication(engine, settings, hooks, {&drawing, &test, &guiSubsystem});
}

}  // namespace zr::test
