// The program's entry: what is made, in which order, and who owns it.
//
// main, in this order:
//   1. The log, made first and gone last, with its standard-error sink; the configuration store.
//   2. The stop signals: SIGTERM (a service's stop request) and SIGINT end the main loop.
//   3. The engine, the run's settings and the subsystems: all owned by main, on its stack. The
//      engine is the one CurrentEngine() hands to the libraries below it; the subsystems are handed
//      it in each step.
//   4. The command line: the script name, OutputFiles=1, ForcePath=1, Service=NAME.
//   5. RunApplication (core/app/run_application.h) brings the engine up, runs the main loop and
//      shuts down. Its steps, and where the subsystems come in:
//        a. data folder and packages mounted; the engine's start-up; every subsystem's Prepare
//        b. the configuration script up to its first BLOCK
//        c. the window, or the terminal console of a program with nothing to show it on
//        d. the devices (input, audio, video, made by the platform hooks below) and the video mode;
//           the game commands; every subsystem's SetUpVideo
//        e. every subsystem's RegisterFactories (the PUSHMLP process factories, in list order)
//        f. the engine starts running: every subsystem's StartRunning; the rest of the script
//        g. the main loop, until EXIT, a closed window, SIGTERM or SIGINT
//        h. shut-down: the console; every subsystem's ReleaseDevices (reverse order); the audio
//           device, the video device, the window, the input device; every subsystem's Finish
//           (reverse order)
//   6. The log gets its standard-error sink back; everything else goes with main's stack.
//
// The subsystems, in start-up order (the list in main; a new subsystem is one more line there):
//   MaterialsSubsystem  shader objects and fixed-function programs, before any video device exists
//   MovieSubsystem      the "zrMovie" process factory
//   ModelsSubsystem     the mesh optimiser, the shared unit meshes, the "zrCubeMapper" factory
//   ServerSubsystem     the "zrServerMLP" factory (the dedicated server); its servers stop with
//                       the devices, before any subsystem finishes
//   TextSubsystem       the fonts, the sprite renderer and the statistics lines
//   GameSessionSubsystem  the world objects' kinds, the step messages, the session launcher
//   MissionSubsystem    the trigger messages, the node classes, the game's mission reader; the
//                       music player stops before the devices go
//   DriverNodesSubsystem  the create-car, driver creation and traffic nodes' factories
//   EntityNodesSubsystem  the helicopter, ship, airplane and character spawners' factories and
//                       those of the nodes that act on entities (cache, destroy, hurt, give, ...)
//   RaceNodesSubsystem  the factories of the race's nodes (checkpoint, finish, Rush)
//   GuiSubsystem        the graphical console's factory, CREATEMENU and MENUENABLED, the menus'
//                       start-up (the front-end's InitFrontEnd) and hooks
//   FrontEndSubsystem   the menu process that drives the menus while no game runs
//   MissionEditorSubsystem  MISSIONEDITOR's opener: loads the editor's module at its first use
#include <unistd.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "core/app/command_line.h"
#include "core/app/run_application.h"
#include "core/app/service.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/mlp_factory.h"
#include "core/engine/subsystem.h"
#include "core/window/zr_window.h"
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
#include "game/game_startup.h"
#include "gui/fonts/font_table.h"
#include "gui/startup/gui_startup.h"
#include "mission/nodes/drivers/driver_nodes.h"
#include "mission/nodes/entities/entity_spawners.h"
#include "mission/nodes/mission_loading.h"
#include "frontend/career/career_data.h"
#include "frontend/menus/career_menus.h"
#include "game/game_context.h"
#include "game/game_mlp.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "net/server/server_subsystem.h"
#include "frontend/results/post_game.h"
#include "platform/shader/shader_cache.h"
#include "platform/window/app_window.h"

namespace {

// Changes to the folder the program file lies in.
void ForceProgramFolder() {
    char buf[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return;
    std::string path(buf, static_cast<size_t>(n));
    std::string folder = path.substr(0, path.rfind('/'));
    if (!folder.empty() && chdir(folder.c_str()) != 0)
        zr::LogMessage("ForcePath: cannot change to %s", folder);
}

// Shader objects and the fixed-function programs come from the materials, which must be in place
// before the video device's first reset loads its line shader.
class MaterialsSubsystem : public zr::Subsystem {
public:
    const char* Name() const override { return "materials"; }
    void Prepare(zr::zrEngine&, zr::ApplicationSettings&) override { zr::RegisterMaterials(); }
};

// The movie player. A movie plays inside its activation and then lets the script go on itself, so
// its factory does not release the script. The first of the process factories.
class MovieSubsystem : public zr::Subsystem {
public:
    const char* Name() const override { return "movie"; }
    void RegisterFactories(zr::zrEngine& engine) override {
        zr::MovieHost host;
        host.engine = &engine;
        host.releaseScript = [&engine] {
            if (engine.GetSettings() && engine.GetSettings()->commandQueue)
                engine.GetSettings()->commandQueue->Unblock();
        };
        host.processBeneath = [&engine](zr::MLP* self) {
            return zr::NewestStackedOtherThan(engine.GetStack(), self);
        };
        engine.GetFactories().Register(std::make_unique<zr::FunctionMLPFactory>(
            u"zrMovie", false, [host](const zr::WString& argument) { return zr::CreateMovie(argument, host); }));
    }
};

// Models: the mesh optimiser, the shared unit meshes (made with the video device, gone before it)
// and the cube-map capture process.
class ModelsSubsystem : public zr::Subsystem {
public:
    const char* Name() const override { return "models"; }
    void Prepare(zr::zrEngine&, zr::ApplicationSettings&) override { zr::RegisterMeshOptimizer(); }
    void SetUpVideo(zr::zrEngine&) override { zr::CreateUnitMeshes(); }
    void RegisterFactories(zr::zrEngine& engine) override {
        engine.GetFactories().Register(
            std::make_unique<zr::FunctionMLPFactory>(u"zrCubeMapper", true, &zr::CreateCubeMapper));
    }
    void ReleaseDevices(zr::zrEngine&) override { zr::ReleaseUnitMeshes(); }
};

// Text and 2D drawing: the fonts are read with the video set-up, the sprite renderer is made when
// the engine starts running, and the statistics lines (frames per second and the device counters)
// are drawn with both. All of it goes before the video device.
class TextSubsystem : public zr::Subsystem, private zr::StatisticsRenderer {
public:
    const char* Name() const override { return "text"; }
    void SetUpVideo(zr::zrEngine& engine) override { zr::LoadFonts(engine.GetVideoDevice()); }
    void StartRunning(zr::zrEngine& engine) override {
        sprites_ = std::make_unique<zr::SpriteRenderer>(*engine.GetVideoDevice());
        zr::SetSpriteRenderer(sprites_.get());
        engine.SetStatisticsRenderer(this);
    }
    void ReleaseDevices(zr::zrEngine& engine) override {
        engine.SetStatisticsRenderer(nullptr);
        zr::SetSpriteRenderer(nullptr);
        sprites_.reset();
        zr::ReleaseFonts();
    }

private:
    void DrawLine(float x, float y, zr::WStringView text) override {
        zr::Font* font = zr::GetDefaultFont();
        if (!sprites_ || !font) return;
        sprites_->DrawText(text, *font, zr::Vector2(x, y), zr::kAlignRight | 1, zr::ColorF{1, 1, 1, 1},
                           sprites_->GetAlphaShader(), true);
    }

    std::unique_ptr<zr::SpriteRenderer> sprites_;
};

// At a race's end the career records its outcome and the front end opens the pages it names (the
// race flow knows nothing of the front end; this is where the two meet).
// A race whose finish node has end targets goes on through the mission (its Rush end node opens
// the post-game pages, whose exit hands the outcome to the career); without any the race's end is
// where the career takes it.
void ShowOutcomeOfRace(zr::GameMLP* game, const zr::RaceEndReport& report) {
    zr::CareerData* career = zr::CurrentCareer();
    if (!career || !zr::GetPendingEndTargets().targets.empty()) return;
    zr::zrGameContext* context = game ? game->GetContext() : nullptr;
    const bool ghost = context && context->raceKind == 1;
    zr::RaceProgress& entry = ghost ? career->FindGhostRace(career->selectedRaceName)
                                    : career->FindAvailableRace(career->selectedRaceName);
    if (!entry.race) return;
    const zr::LastRaceResult last = zr::GetLastRaceResult();
    zr::RaceResult result;
    result.condition = last.condition;
    result.nitroAmount = last.nitro;
    result.earnedMoney = last.earnedMoney;
    result.totalTime = report.localPlace >= 0 ? report.localTotalTime : last.totalTime;
    result.bestLap = report.localPlace >= 0 ? report.localBestLap : last.bestLap;
    zr::ShowRaceOutcomeMenus(entry, result, report.endState == 1);
}

}  // namespace

int main(int argc, char** argv) {
    // 1. The log and the configuration store.
    zr::Log& log = zr::GlobalLog();
    auto* stderrSink = new zr::ConsoleSink(stderr);
    log.AddSink(stderrSink);
    zr::ConfigStore();

    // 2. The stop signals.
    zr::InstallStopSignalHandlers();

    // 3. The engine, the run's settings and the subsystems.
    zr::zrEngine engine;
    zr::ApplicationSettings settings;
    MaterialsSubsystem materials;
    MovieSubsystem movie;
    ModelsSubsystem models;
    zr::ServerSubsystem server;
    TextSubsystem text;
    zr::GameSessionSubsystem game;
    zr::MissionSubsystem missions;
    zr::DriverNodesSubsystem driverNodes;
    zr::EntityNodesSubsystem entityNodes;
    zr::RaceNodesSubsystem raceNodes;
    zr::GuiSubsystem gui(zr::MakeFrontEndHooks(engine, [&game] { return game.GetSessionLauncher(); }));
    zr::FrontEndSubsystem frontEnd;
    zr::MissionEditorSubsystem missionEditor;
    zr::SetRaceEndHook(ShowOutcomeOfRace);
    // A human driver that takes a car points the game's camera at it.
    zr::SetFollowCameraSource(&zr::GameFollowCamera);
    zr::SetRushEndHook([](zr::GameMLP* game, bool won, int32_t, int32_t) {
        zr::ShowPostGameMenu(game ? game->GetContext() : nullptr, won);
    });
    const std::vector<zr::Subsystem*> subsystems = {
        &materials,
        &movie,
        &models,
        &server,
        &text,
        &game,
        &missions,
        &driverNodes,
        &entityNodes,
        &raceNodes,
        &gui,
        &frontEnd,
        &missionEditor,
    };

    zr::PlatformHooks hooks;
    hooks.stderrSink = stderrSink;
    hooks.createWindow = [](const zr::WString& title, const zr::WindowRect& client,
                            bool fullScreen) -> zr::WindowBase* {
        return zr::zrWindow::Create(title, client, fullScreen).release();
    };
    hooks.desktopSize = [](int32_t* width, int32_t* height) { return zr::GetDesktopSize(width, height); };
    hooks.createInput = [] { return zr::CreateInputDevice(); };
    hooks.createAudio = [] { return zr::CreateAudioDevice(); };
    hooks.createVideo = [] {
        // Compiled shaders are kept on disk between runs of a program that draws.
        zr::platform::SetShaderCacheFolder(zr::platform::DefaultShaderCacheFolder());
        return zr::CreateVideoDevice();
    };

    // 4. The command line, as one text split at blanks as the program always did.
    zr::WString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += u' ';
        line += zr::FromUtf8(argv[i]);
    }
    zr::CommandLineActions actions;
    actions.enableOutputCopies = [] { zr::Files().SetCopyOpenedFiles(true); };
    actions.forcePath = ForceProgramFolder;
    actions.runService = [&settings](const zr::WString& name) { settings.serviceName = name; };
    zr::ParseCommandLine(zr::SplitCommandLine(line), settings, actions);
    // INSTALLSERVICE makes a unit that runs this data folder's dedicated server.
    settings.installService = [] { zr::InstallService(zr::ServiceInstallation::ForThisRun()); };
    settings.removeService = zr::RemoveService;

    // 5. The run; a service run is the same, stopped by SIGTERM.
    int result;
    if (!settings.serviceName.empty()) {
        zr::ConfigStore().Set(u"ServiceName", settings.serviceName);
        zr::LogMessage("Service started");
        result = zr::RunApplication(engine, settings, hooks, subsystems);
        zr::LogMessage("Service stopped");
    } else {
        result = zr::RunApplication(engine, settings, hooks, subsystems);
    }
    return result;
}
