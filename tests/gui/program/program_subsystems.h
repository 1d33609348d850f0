// The program's own start-up for tests and benchmarks that run it in their process with
// RunApplication: what its materials, models and text subsystems make for drawing, its game
// subsystems in their order, and the platform hooks of its window and video device. A test adds its
// own subsystem (its step, TestStepSubsystem below) and its audio and input devices
// (ProgramTestHooks gives the program's sound and a scripted input device, PlayerInputHooks the
// program's sound and its real SDL input device).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "app/program_hooks.h"
#include "app/run_application.h"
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
#include "frontend/core/front_end.h"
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

namespace zr::test {

// The materials, the mesh optimiser and the shared unit meshes, the fonts and the sprite renderer.
class ProgramDrawingSubsystem : public Subsystem {
public:
    const char* Name() const override { return "drawing"; }
    void Prepare(zrEngine&, ApplicationSettings&) override {
        RegisterMaterials();
        RegisterMeshOptimizer();
    }
    void SetUpVideo(zrEngine& engine) override {
        CreateUnitMeshes();
        LoadFonts(engine.GetVideoDevice());
    }
    void StartRunning(zrEngine& engine) override {
        sprites_ = std::make_unique<SpriteRenderer>(*engine.GetVideoDevice());
        SetSpriteRenderer(sprites_.get());
    }
    void ReleaseDevices(zrEngine&) override {
        SetSpriteRenderer(nullptr);
        sprites_.reset();
        ReleaseFonts();
        ReleaseUnitMeshes();
    }

private:
    std::unique_ptr<SpriteRenderer> sprites_;
};

// The game session, the mission logic with the drivers', the entity spawners' and the race's nodes, the GUI with the
// front end's hooks, the front end and the program's hooks between the floors, in the program's
// order; the human drivers' camera follows their car while they live.
class ProgramGameSubsystems {
public:
    explicit ProgramGameSubsystems(zrEngine& engine)
        : hooks_(engine, frontEnd_, [this] { return game_.GetSessionLauncher(); }), gui_(hooks_.Gui()) {}
    ProgramGameSubsystems(const ProgramGameSubsystems&) = delete;
    ProgramGameSubsystems& operator=(const ProgramGameSubsystems&) = delete;

    std::vector<Subsystem*> List() {
        return {&game_, &missions_, &driverNodes_, &entityNodes_, &raceNodes_, &gui_, &frontEnd_, &hooks_};
    }

private:
    ProgramHooks hooks_;
    GameSessionSubsystem game_;
    MissionSubsystem missions_;
    DriverNodesSubsystem driverNodes_;
    EntityNodesSubsystem entityNodes_;
    RaceNodesSubsystem raceNodes_;
    GuiSubsystem gui_;
    FrontEndSubsystem frontEnd_;
};

// The program's window (headless with ZR_HEADLESS) and video device.
inline PlatformHooks ProgramWindowHooks() {
    PlatformHooks hooks;
    hooks.createWindow = [](const WString& title, const WindowRect& client, bool fullScreen) -> WindowBase* {
        return zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* w, int32_t* h) { return GetDesktopSize(w, h); };
    hooks.createVideo = [] { return CreateVideoDevice(); };
    return hooks;
}

// The program's platform as a program test runs it: the window and video device, the program's
// sound, and a scripted input device (handed to onInput when it is made, when given).
inline PlatformHooks ProgramTestHooks(std::function<void(ScriptedInputDevice*)> onInput = {}) {
    PlatformHooks hooks = ProgramWindowHooks();
    hooks.createAudio = [] { return CreateAudioDevice(); };
    hooks.createInput = [onInput] {
        auto* input = new ScriptedInputDevice;
        if (onInput) onInput(input);
        return input;
    };
    return hooks;
}

// The program's platform as a player meets it: the window and video device, the program's sound,
// and the platform's SDL input device, which reads what the test pushes into SDL's event queue
// (PlayerPlan) as it reads a keyboard and a mouse.
inline PlatformHooks PlayerInputHooks() {
    PlatformHooks hooks = ProgramWindowHooks();
    hooks.createAudio = [] { return CreateAudioDevice(); };
    hooks.createInput = [] { return CreateInputDevice(); };
    return hooks;
}

// The test's step: TESTSTEP runs the step once per frame from the script (between frames) and
// queues itself again for the next frame until the step is done. A frame limit stops a run that
// never gets there.
class TestStepSubsystem : public Subsystem {
public:
    TestStepSubsystem(std::function<bool(int frame)> step, int frameLimit) : steps_(std::move(step), frameLimit) {}
    const char* Name() const override { return "program test step"; }
    void RegisterFactories(zrEngine& engine) override { steps_.Register(engine); }
    void ReleaseDevices(zrEngine& engine) override { steps_.Release(engine); }
    bool LimitReached() const { return steps_.limitReached; }

private:
    ScriptedSteps steps_;
};

}  // namespace zr::test
