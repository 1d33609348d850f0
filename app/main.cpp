// The program's entry: what is made, in which order, and who owns it.
//
// main, in this order:
//   1. The log, made first and gone last, with its standard-error sink; the configuration store.
//   2. The stop signals: SIGTERM (a service's stop request), SIGINT, SIGHUP (the terminal closed) and
//      SIGQUIT end the main loop.
//   3. The engine, the run's settings and the subsystems: all owned by main, on its stack. The
//      engine is the one CurrentEngine() hands to the libraries below it; the subsystems are handed
//      it in each step.
//   4. The command line: the script name, OutputFiles=1, ForcePath=1, Service=NAME.
//   5. RunApplication (app/run_application.h) brings the engine up, runs the main loop and
//      shuts down. Its steps, and where the subsystems come in:
//        a. data folder and packages mounted; the engine's start-up; every subsystem's Prepare
//        b. the configuration script up to its first BLOCK
//        c. the window, or the terminal console of a program with nothing to show it on
//        d. the devices (input, audio, video, made by the platform hooks below) and the video mode;
//           the game commands; every subsystem's SetUpVideo
//        e. every subsystem's RegisterFactories (the PUSHMLP process factories, in list order)
//        f. the engine starts running: every subsystem's StartRunning; the rest of the script
//        g. the main loop, until EXIT, a closed window or a stop signal
//        h. shut-down: the console; every subsystem's ReleaseDevices (reverse order); the audio
//           device, the video device, the window, the input device; every subsystem's Finish
//           (reverse order)
//   6. The log gets its standard-error sink back; everything else goes with main's stack.
//
// The subsystems, in start-up order, and the hooks between the game's layers are the game
// program's (app/game_program.h; a new subsystem is one more line there).
#include <unistd.h>

#include <climits>
#include <string>

#include "app/command_line.h"
#include "app/game_program.h"
#include "app/run_application.h"
#include "app/service.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/app_settings.h"
#include "core/engine/engine.h"
#include "game/game_context.h"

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
    zr::GameProgram program(engine);
    const zr::PlatformHooks hooks = zr::GameProgram::Hooks(stderrSink);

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
        // The unit's data folder may be read-only to the service's user: replays go to its state
        // folder.
        const std::string state = zr::ServiceStateFolder();
        if (!state.empty()) {
            zr::zrGameContext::SetReplayFolder(state);
            zr::LogMessage("Service %s: replays are written to %s/Replays", settings.serviceName, state);
        }
        result = zr::RunApplication(engine, settings, hooks, program.Subsystems());
        zr::LogMessage("Service stopped");
    } else {
        result = zr::RunApplication(engine, settings, hooks, program.Subsystems());
    }
    return result;
}
