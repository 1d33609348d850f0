// Subsystems of a program run in a test's (or a benchmark's) process. DrawingSubsystem sets up what
// the program's materials, models and text subsystems set up for drawing: materials, the mesh
// optimiser, the unit meshes, the fonts and the sprite renderer. TestStepSubsystem adds the test's
// step: TESTSTEP runs the step once per frame from the script (between frames) and queues itself
// again for the next frame until the step is done; a frame limit stops a run that never gets there.
// And the platform hooks of such a run: the program's window and video device, a scripted input
// device, no sound.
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
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_optimizer.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "gui/fonts/font_table.h"

namespace zr::test {

class DrawingSubsystem : public Subsystem {
public:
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

class TestStepSubsystem : public DrawingSubsystem, private InputPoller {
public:
    TestStepSubsystem(std::function<bool(int frame)> step, int frameLimit)
        : step_(std::move(step)), frameLimit_(frameLimit) {}
    const char* Name() const override { return "test step"; }
    void RegisterFactories(zrEngine& engine) override {
        engine_ = &engine;
        engine.AddOwnedCommand(std::make_unique<FunctionCommand>(u"TESTSTEP", [this](const WString&) { Step(); }));
        engine.AddInputPoller(this);
    }
    void ReleaseDevices(zrEngine& engine) override {
        engine.RemoveInputPoller(this);
        DrawingSubsystem::ReleaseDevices(engine);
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
};

inline PlatformHooks TestProgramHooks() {
    PlatformHooks hooks;
    hooks.createWindow = [](const WString& title, const WindowRect& client, bool fullScreen) -> WindowBase* {
        return zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* w, int32_t* h) { return GetDesktopSize(w, h); };
    hooks.createVideo = [] { return CreateVideoDevice(); };
    hooks.createInput = [] { return new ScriptedInputDevice; };
    return hooks;
}

}  // namespace zr::test
