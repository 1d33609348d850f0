// The race programs of the game's program tests: the program run in this process as its entry runs
// it (RunApplication with the program's subsystems, the headless display, the sound output the
// environment names), with a step of the test's run once per frame.
#pragma once

#include <functional>
#include <memory>

#include "core/app/run_application.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/process/console_command.h"
#include "core/engine/subsystem.h"
#include "core/window/zr_window.h"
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
#include "mission/nodes/mission_loading.h"
#include "mission/race/race_nodes.h"

namespace zr::test {

// What the program's materials, models and text subsystems set up for drawing, and the test's
// step: TESTSTEP runs the step once per frame from the script (between frames) and queues itself
// again for the next frame until the step is done. A frame limit stops a run that never gets there.
class TestStepSubsystem : public Subsystem, private InputPoller {
public:
    TestStepSubsystem(std::function<bool(int frame)> step, int frameLimit)
        : step_(std::move(step)), frameLimit_(frameLimit) {}
    const char* Name() const override { return "race presentation test"; }
    void Prepare(zrEngine&, ApplicationSettings&) override {
        RegisterMaterials();
        RegisterMeshOptimizer();
    }
    void SetUpVideo(zrEngine& engine) override {
        CreateUnitMeshes();
        LoadFonts(engine.GetVideoDevice());
    }
    void RegisterFactories(zrEngine& engine) override {
        engine_ = &engine;
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"TESTSTEP", [this](const WString&) { Step(); }));
        engine.AddInputPoller(this);
    }
    void StartRunning(zrEngine& engine) override {
        sprites_ = std::make_unique<SpriteRenderer>(*engine.GetVideoDevice());
        SetSpriteRenderer(sprites_.get());
    }
    void ReleaseDevices(zrEngine& engine) override {
        engine.RemoveInputPoller(this);
        SetSpriteRenderer(nullptr);
        sprites_.reset();
        ReleaseFonts();
        ReleaseUnitMeshes();
    }
    bool limitReached = false;

private:
    void Poll() override {
        if (engine_ && engine_->GetFrameNumber() > frameLimit_ && !limitReached) {
            limitReached = true;
            engine_->RequestStop();
        }
    }
    void Step() {
        if (!step_(++frame_)) {
            engine_->RequestStop();
            return;
        }
        if (CommandQueue* queue = engine_->GetSettings() ? engine_->GetSettings()->commandQueue : nullptr) {
            queue->SetWait(1e-6);
            queue->Append(u"TESTSTEP", u"");
        }
    }

    std::function<bool(int frame)> step_;
    int frameLimit_;
    int frame_ = 0;
    zrEngine* engine_ = nullptr;
    std::unique_ptr<SpriteRenderer> sprites_;
};

// Runs the program with the test's step subsystem first; answers RunApplication's code.
inline int RunRaceProgram(zrEngine& engine, ApplicationSettings& settings, TestStepSubsystem& test) {
    // The program's subsystems in its order, the test's first.
    GameSessionSubsystem gameSubsystem;
    MissionSubsystem missions;
    DriverNodesSubsystem driverNodes;
    RaceNodesSubsystem raceNodes;
    GuiSubsystem gui(MakeFrontEndHooks(engine, [&gameSubsystem] { return gameSubsystem.GetSessionLauncher(); }));
    FrontEndSubsystem frontEnd;
    SetFollowCameraSource(&GameFollowCamera);
    PlatformHooks hooks;
    hooks.createWindow = [](const WString& title, const WindowRect& client, bool fullScreen) -> WindowBase* {
        return zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* w, int32_t* h) { return GetDesktopSize(w, h); };
    hooks.createVideo = [] { return CreateVideoDevice(); };
    hooks.createAudio = [] { return CreateAudioDevice(); };
    hooks.createInput = [] { return new ScriptedInputDevice; };
    const int code = RunApplication(engine, settings, hooks,
                                    {&test, &gameSubsystem, &missions, &driverNodes, &raceNodes, &gui, &frontEnd});
    SetFollowCameraSource(nullptr);
    return code;
}

}  // namespace zr::test
