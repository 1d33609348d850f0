// The program's entry.
#include <unistd.h>

#include <climits>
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
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"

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
    return result;
}
