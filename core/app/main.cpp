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
#include "core/engine/engine.h"
#include "core/window/terminal_console.h"
#include "core/window/zr_window.h"
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/materials/materials.h"
#include "devices/video/gl/gl_video_factory.h"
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
        // place before the device's first reset loads its line shader.
        zr::RegisterMaterials();
        return zr::CreateVideoDevice();
    };
    hooks.createInput = [] { return zr::CreateInputDevice(); };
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
    if (headlessConsole) {
        headlessConsole->Stop();
        log.RemoveSink(headlessConsole.get());
        headlessConsole.reset();
        log.AddSink(stderrSink);
    }
    return result;
}
