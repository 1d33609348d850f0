// The program run in this process as its entry runs it: RunApplication on a copy of the demo data,
// the headless display driver, the GUI wired by SetUpGui with the program's graphical console
// (MakeGuiConsole), a manual clock and a scripted input device (or, with realInput, the platform's
// own SDL input device, which a PlayerPlan feeds through SDL's event queue as a player's keyboard
// and mouse do). A process of the test stands where the
// game's process will: it drives the current menu every frame (input, update with the frame time,
// render). The test's step function runs once per frame after the processes' update; what it
// queues reaches the next frame, and console lines it queues run at the end of this frame
// (SCREENSHOT then captures this frame).
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/run_application.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "devices/input/input_manager.h"
#include "gui/startup/gui_startup.h"
#include "tests/support/screen_shot.h"
#include "tests/support/test_support.h"

namespace zr::test {

// "Shot0001.TGA" for 1: the name the n-th screenshot of a run takes.
std::string ShotFileName(int n);
// The n-th screenshot in the folder (width 0 when it is missing or unreadable).
Shot ReadShotFile(const TempDir& dir, int n);
// Copies screenshots of the folder into the review folder (made when missing) under names of their
// own: {n, name} copies the n-th to <name>.TGA. A missing shot is passed over.
void KeepShots(const TempDir& dir, const std::string& reviewFolder,
               std::initializer_list<std::pair<int, const char*>> shots);

// The test's step in a program that runs its own start-up script: the script's TESTSTEP runs
// step(frame) once and queues itself again for the next frame (between frames) until the step
// returns false, which stops the engine. Past the frame limit the engine stops too (limitReached).
// A subsystem of the test calls Register from its RegisterFactories and Release from its
// ReleaseDevices.
class ScriptedSteps : private InputPoller {
public:
    ScriptedSteps(std::function<bool(int frame)> step, int frameLimit)
        : step_(std::move(step)), frameLimit_(frameLimit) {}
    void Register(zrEngine& engine);
    void Release(zrEngine& engine);
    bool limitReached = false;

private:
    void Poll() override;
    void Step();

    std::function<bool(int frame)> step_;
    int frameLimit_;
    int frame_ = 0;
    zrEngine* engine_ = nullptr;
};

inline void ScriptedSteps::Register(zrEngine& engine) {
    engine_ = &engine;
    engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"TESTSTEP", [this](const WString&) { Step(); }));
    engine.AddInputPoller(this);
}

inline void ScriptedSteps::Release(zrEngine& engine) {
    engine.RemoveInputPoller(this);
}

inline void ScriptedSteps::Poll() {
    if (engine_ && engine_->GetFrameNumber() > frameLimit_ && !limitReached) {
        limitReached = true;
        engine_->RequestStop();
    }
}

inline void ScriptedSteps::Step() {
    if (!step_(++frame_)) {
        engine_->RequestStop();
        return;
    }
    if (CommandQueue* queue = engine_->GetSettings() ? engine_->GetSettings()->commandQueue : nullptr) {
        queue->SetWait(1e-6);
        queue->Append(u"TESTSTEP", u"");
    }
}

class ProgramHarness {
public:
    ProgramHarness();
    ~ProgramHarness();

    // Runs the program with the script as its configuration script; step(frame) runs every frame
    // from frame 1 until it returns false, then the program exits. Returns RunApplication's code.
    int Run(const std::string& script, const std::function<bool(int frame)>& step);

    // The frame time of the next frames.
    float dt = 0.05f;
    // The front-end's start-up (the test's menu functions); runs after the engine's functions.
    std::function<void()> registerFunctions;
    // What the menus tick every frame for the online service's client (the front-end's hook).
    std::function<void(float)> tickOnlineClient;
    // And for the multiplayer lobby.
    std::function<void(float)> tickLobby;

    void Screenshot() { engine.QueueConsoleLine(u"SCREENSHOT"); }
    // The n-th screenshot (1 for Shot0001.TGA).
    Shot ReadShot(int n) const;

    // Everything the program logged (printed when a test of it fails).
    std::string LogText() const;

    TempDir dir;
    LogCapture log{1};
    ManualClock clock;
    zrEngine engine{clock};
    ApplicationSettings settings;
    // Set before Run: the program keeps the platform's SDL input device, and the test presses keys
    // and clicks through SDL's event queue (PlayerPlan); input then stays null.
    bool realInput = false;
    ScriptedInputDevice* input = nullptr;  // the engine's, from the hooks (scripted input only)

private:
    std::string oldDir_;
};

}  // namespace zr::test
