// The program's entry.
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
#include "core/window/terminal_console.h"
#include "core/window/zr_window.h"
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/meshes/cube_mapper.h"
#include "devices/meshes/mesh_optimizer.h"
#include "devices/movie/movie.h"
#include "devices/video/gl/gl_video_factory.h"
#include "devices/video/sprite_renderer.h"
#include "gui/fonts/font_table.h"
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

// The statistics lines (frames per second and the device counters) in the default font.
class TextStatistics : public zr::StatisticsRenderer {
public:
    void DrawLine(float x, float y, zr::WStringView text) override {
        zr::SpriteRenderer* sprites = zr::GetSpriteRenderer();
        zr::Font* font = zr::GetDefaultFont();
        if (!sprites || !font) return;
        sprites->DrawText(text, *font, zr::Vector2(x, y), zr::kAlignRight | 1, zr::ColorF{1, 1, 1, 1},
                          sprites->GetAlphaShader(), true);
    }
};

}  // namespace

int main(int argc, char** argv) {
    zr::Log& log = zr::GlobalLog();  // built first, torn down last
    auto* stderrSink = new zr::ConsoleSink(stderr);
    log.AddSink(stderrSink);
    zr::ConfigStore();

    zr::InstallStopSignalHandlers();
    zr::zrEngine engine;
    zr::ApplicationSettings settings;
    settings.installService = zr::InstallService;
    settings.removeService = zr::RemoveService;

    zr::PlatformHooks hooks;
    hooks.stderrSink = stderrSink;
    // A window with nothing to show it on (SDL's offscreen driver) leaves the terminal as the only
    // way in: it takes console lines as a server's console does.
    std::unique_ptr<zr::TerminalConsole> headlessConsole;
    hooks.createWindow = [&](const zr::WString& title, const zr::WindowRect& client,
                             bool fullScreen) -> zr::WindowBase* {
        std::unique_ptr<zr::zrWindow> window = zr::zrWindow::Create(title, client, fullScreen);
        if (window && window->GetPlatformWindow()->IsHeadless() && !headlessConsole) {
            log.RemoveSink(stderrSink);
            headlessConsole = std::make_unique<zr::TerminalConsole>(0, stdout);
            log.AddSink(headlessConsole.get());
            headlessConsole->Start();
        }
        return window.release();
    };
    hooks.desktopSize = [](int32_t* width, int32_t* height) { return zr::GetDesktopSize(width, height); };
    hooks.createVideo = [] {
        // Shader objects and the fixed-function programs come from the materials, which must be in
        // place before the device's first reset loads its line shader. Compiled shaders are kept
        // on disk between runs.
        zr::platform::SetShaderCacheFolder(zr::platform::DefaultShaderCacheFolder());
        zr::RegisterMaterials();
        return zr::CreateVideoDevice();
    };
    hooks.createInput = [] { return zr::CreateInputDevice(); };

    // The movie player: a movie plays inside its activation and then lets the script go on itself,
    // so its factory does not release the script. Registered first of the process factories.
    hooks.registerFactories = [before = hooks.registerFactories](zr::zrEngine& e) {
        if (before) before(e);
        zr::MovieHost host;
        host.engine = &e;
        host.releaseScript = [&e] {
            if (e.GetSettings() && e.GetSettings()->commandQueue) e.GetSettings()->commandQueue->Unblock();
        };
        host.processBeneath = [&e](zr::MLP* self) { return zr::NewestStackedOtherThan(e.GetStack(), self); };
        e.GetFactories().Register(std::make_unique<zr::FunctionMLPFactory>(
            u"zrMovie", false,
            [host](const zr::WString& argument) { return zr::CreateMovie(argument, host); }));
    };

    // Models: the cube-map capture process and the mesh optimiser are registered with the process
    // factories; the shared unit meshes are made with the video set-up and let go after the run.
    hooks.registerFactories = [before = hooks.registerFactories](zr::zrEngine& e) {
        if (before) before(e);
        zr::RegisterMeshOptimizer();
        e.GetFactories().Register(
            std::make_unique<zr::FunctionMLPFactory>(u"zrCubeMapper", true, &zr::CreateCubeMapper));
    };
    hooks.videoSetup = [before = hooks.videoSetup] {
        if (before) before();
        zr::CreateUnitMeshes();
    };

    // 2D drawing and text: the fonts are read with the rest of the video set-up, the sprite renderer
    // is made when running starts with a video device, and both go before the devices do.
    std::unique_ptr<zr::SpriteRenderer> sprites;
    TextStatistics statistics;
    hooks.videoSetup = [&engine, before = hooks.videoSetup] {
        if (before) before();
        zr::LoadFonts(engine.GetVideoDevice());
    };
    engine.SetStartRunningHook([&engine, &sprites, &statistics] {
        sprites = std::make_unique<zr::SpriteRenderer>(*engine.GetVideoDevice());
        zr::SetSpriteRenderer(sprites.get());
        engine.SetStatisticsRenderer(&statistics);
    });
    engine.SetDeviceDeleter(
        [&engine, &sprites](zr::VideoDevice* video, zr::AudioDevice* audio, zr::WindowBase* window) {
            engine.SetStatisticsRenderer(nullptr);
            sprites.reset();
            zr::ReleaseFonts();
            delete audio;
            delete video;
            delete window;
        });
    hooks.createAudio = [] { return zr::CreateAudioDevice(); };

    // The command line as one text, split at blanks as the program always did.
    zr::WString line;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) line += u' ';
        line += zr::FromUtf8(argv[i]);
    }
    zr::WString serviceName;
    zr::CommandLineActions actions;
    actions.enableOutputCopies = [] { zr::Files().SetCopyOpenedFiles(true); };
    actions.forcePath = ForceProgramFolder;
    actions.runService = [&serviceName](const zr::WString& name) { serviceName = name; };
    zr::ParseCommandLine(zr::SplitCommandLine(line), settings, actions);

    int result;
    if (!serviceName.empty()) {
        // A service run: the same start-up, stopped by SIGTERM; the program then ends.
        zr::ConfigStore().Set(u"ServiceName", serviceName);
        zr::LogMessage("Service started");
        result = zr::RunApplication(engine, settings, hooks);
        zr::LogMessage("Service stopped");
    } else {
        result = zr::RunApplication(engine, settings, hooks);
    }
    zr::ReleaseUnitMeshes();
    if (headlessConsole) {
        headlessConsole->Stop();
        log.RemoveSink(headlessConsole.get());
        headlessConsole.reset();
        log.AddSink(stderrSink);
    }
    return result;
}
