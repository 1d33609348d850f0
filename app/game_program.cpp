#include "app/game_program.h"

#include <memory>
#include <string>

#include "app/program_hooks.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/mlp_factory.h"
#include "core/engine/session_commands.h"
#include "core/engine/subsystem.h"
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_optimizer.h"
#include "devices/movie/movie.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "editor/app/editor_module.h"
#include "frontend/core/front_end.h"
#include "frontend/core/race_end_pages.h"
#include "game/game_startup.h"
#include "game/mission_editor_link.h"
#include "gui/fonts/font_table.h"
#include "gui/startup/gui_startup.h"
#include "mission/nodes/actors/characters_subsystem.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/mission_loading.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "net/online/qls_server.h"
#include "net/server/server_subsystem.h"
#include "platform/shader/shader_cache.h"
#include "platform/window/app_window.h"
#include "platform/window/zr_window.h"

namespace zr {

namespace {

// Shader objects and the fixed-function programs come from the materials, which must be in place
// before the video device's first reset loads its line shader.
class MaterialsSubsystem : public Subsystem {
public:
    const char* Name() const override { return "materials"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { RegisterMaterials(); }
};

// The movie player. A movie plays inside its activation and then lets the script go on itself, so
// its factory does not release the script. The first of the process factories.
class MovieSubsystem : public Subsystem {
public:
    const char* Name() const override { return "movie"; }
    void RegisterFactories(zrEngine& engine) override {
        MovieHost host;
        host.engine = &engine;
        host.releaseScript = [&engine] {
            if (engine.GetSettings() && engine.GetSettings()->commandQueue)
                engine.GetSettings()->commandQueue->Unblock();
        };
        host.processBeneath = [&engine](MLP* self) {
            return NewestStackedOtherThan(engine.GetStack(), self);
        };
        engine.GetFactories().Register(std::make_unique<FunctionMLPFactory>(
            u"zrMovie", false, [host](const WString& argument) { return CreateMovie(argument, host); }));
    }
};

// Models: the mesh optimiser, the shared unit meshes (made with the video device, gone before it)
// and the cube-map capture process.
class ModelsSubsystem : public Subsystem {
public:
    const char* Name() const override { return "models"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { RegisterMeshOptimizer(); }
    void SetUpVideo(zrEngine&) override { CreateUnitMeshes(); }
    void RegisterFactories(zrEngine& engine) override {
        engine.GetFactories().Register(
            std::make_unique<FunctionMLPFactory>(u"zrCubeMapper", true, &CreateCubeMapper));
    }
    void ReleaseDevices(zrEngine&) override { ReleaseUnitMeshes(); }
};

// Text and 2D drawing: the fonts are read with the video set-up, the sprite renderer is made when
// the engine starts running, and the statistics lines (frames per second and the device counters)
// are drawn with both. All of it goes before the video device.
class TextSubsystem : public Subsystem, private StatisticsRenderer {
public:
    const char* Name() const override { return "text"; }
    void SetUpVideo(zrEngine& engine) override { LoadFonts(engine.GetVideoDevice()); }
    void StartRunning(zrEngine& engine) override {
        sprites_ = std::make_unique<SpriteRenderer>(*engine.GetVideoDevice());
        SetSpriteRenderer(sprites_.get());
        engine.SetStatisticsRenderer(this);
    }
    void ReleaseDevices(zrEngine& engine) override {
        engine.SetStatisticsRenderer(nullptr);
        SetSpriteRenderer(nullptr);
        sprites_.reset();
        ReleaseFonts();
    }

private:
    void DrawLine(float x, float y, WStringView text) override {
        Font* font = GetDefaultFont();
        if (!sprites_ || !font) return;
        sprites_->DrawText(text, *font, Vector2(x, y), kAlignRight | 1, ColorF{1, 1, 1, 1},
                           sprites_->GetAlphaShader(), true);
    }

    std::unique_ptr<SpriteRenderer> sprites_;
};

// MISSIONEDITOR's opener: the editor's module, loaded at its first use.
class MissionEditorSubsystem : public Subsystem {
public:
    const char* Name() const override { return "mission editor"; }
    void Prepare(zrEngine&, ApplicationSettings&) override {
        SetMissionEditorOpener([](zrEngine& engine, WString* why) { return OpenMissionEditorModule(engine, why); });
    }
    void Finish() override { SetMissionEditorOpener(nullptr); }
};

}  // namespace

struct GameProgram::Parts {
    explicit Parts(zrEngine& engine)
        : hooks(engine, frontEnd, [this] { return game.GetSessionLauncher(); }), gui(hooks.Gui()) {}

    // Made first: the GUI's subsystem takes its hooks.
    ProgramHooks hooks;
    MaterialsSubsystem materials;
    MovieSubsystem movie;
    ModelsSubsystem models;
    OnlineServiceSubsystem online;
    ServerSubsystem server;
    TextSubsystem text;
    GameSessionSubsystem game;
    MissionSubsystem missions;
    DriverNodesSubsystem driverNodes;
    EntityNodesSubsystem entityNodes;
    CharactersSubsystem characters;
    RaceNodesSubsystem raceNodes;
    GuiSubsystem gui;
    FrontEndSubsystem frontEnd;
    MissionEditorSubsystem missionEditor;
};

GameProgram::GameProgram(zrEngine& engine) : parts_(std::make_unique<Parts>(engine)) {
    Parts& p = *parts_;
    list_ = {&p.materials,   &p.movie,       &p.models,    &p.online, &p.server, &p.text,     &p.game,
             &p.missions,    &p.driverNodes, &p.entityNodes, &p.characters, &p.raceNodes, &p.gui, &p.frontEnd,
             &p.hooks,       &p.missionEditor};
    // At a race's end, and at a Rush game's, the front-end takes the outcome (the race flow knows
    // nothing of the front-end; this is where the two meet).
    SetRaceEndHook(&ShowOutcomeOfRace);
    SetRushEndHook(&ShowOutcomeOfRush);
}

GameProgram::~GameProgram() {
    SetRushEndHook(RushEndHook());
    SetRaceEndHook(RaceEndHook());
}

PlatformHooks GameProgram::Hooks(LogSink* stderrSink) {
    PlatformHooks hooks;
    hooks.stderrSink = stderrSink;
    hooks.createWindow = [](const WString& title, const WindowRect& client, bool fullScreen) -> WindowBase* {
        return zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* width, int32_t* height) { return GetDesktopSize(width, height); };
    hooks.createInput = [] { return CreateInputDevice(); };
    hooks.createAudio = [] { return CreateAudioDevice(); };
    hooks.createVideo = [] {
        // Compiled shaders are kept on disk between runs of a program that draws.
        platform::SetShaderCacheFolder(platform::DefaultShaderCacheFolder());
        return CreateVideoDevice();
    };
    return hooks;
}

}  // namespace zr
