#include "app/run_application.h"

#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "app/service.h"
#include "core/base/file_paths.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/base/threads.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/process/command_registrant.h"
#include "core/engine/session_commands.h"
#include "core/engine/subsystem.h"
#include "core/window/desktop_console.h"
#include "core/window/terminal_console.h"
#include "core/window/window.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/frame/frame_devices.h"
#include "devices/frame/video_mode.h"
#include "devices/input/input_manager.h"
#include "devices/video/video_device.h"
#include "platform/service/service_notify.h"
#include "platform/window/zr_window.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"

namespace zr {

namespace {

// A window that nothing shows (SDL's offscreen driver without a display) leaves the terminal as the
// only way in.
bool ShownNowhere(WindowBase* window) {
    platform::AppWindow* w = window ? window->GetPlatformWindow() : nullptr;
    return w && w->IsHeadless();
}

// A stop signal has arrived: a desktop tool still open keeps its unsaved work first (the editor
// writes its recovery files; it asks nothing), then the service manager hears of the stop and the
// engine stops. False when no signal has arrived.
bool StopOnSignal(zrEngine& engine) {
    const int signal = StopRequested().load();
    if (signal == 0) return false;
    if (DesktopTool* tool = engine.GetDesktopTool()) {
        LogMessage("ENGINE: %s: the run ends", StopSignalName(signal));
        engine.SetDesktopTool(nullptr);
        tool->Close();
    }
    NotifyServiceStopping();
    engine.RequestStop();
    return true;
}

// One pass of the main loop while a desktop tool (the mission editor) is open. The game's frame runs
// only while its window is in front; else the game stands still: no frame, the sound muted, the
// frame timer restarted (so that no time piles up for the next frame), its picture drawn again when
// a window over it went away, and the tool waits up to ~15 ms for its own events. Returns the time the pass hands the script's WAIT timers.
// The picture of the game as it stands drawn and shown again, no time passing.
void RedrawStandingGame(zrEngine& engine) {
    if (!engine.GetVideoDevice()) return;
    FrameDevices& devices = engine.GetFrameDevices();
    devices.BeginScene(false);
    if (MLP* top = engine.GetTopMLP()) top->Render();
    devices.EndSceneAndPresent();
}

class DesktopToolPass {
public:
    double Run(zrEngine& engine, DesktopTool& tool) {
        WindowBase* window = engine.GetWindow();
        const bool gameInFront = window && window->IsForeground();
        if (gameInFront) {
            Mute(engine, false);
            engine.RunFrame();
        } else {
            Mute(engine, true);
            engine.RestartFrameTimer();
            // A dialog or menu that lay over the standing game has gone: its picture again.
            auto* shown = dynamic_cast<zrWindow*>(window);
            if (shown && shown->TakeExposed()) RedrawStandingGame(engine);
        }
        // A signal during the frame: the tool has closed, keeping its unsaved work.
        if (StopOnSignal(engine)) return 0.0;
        if (WindowBase* w = engine.GetWindow()) w->PumpMessages();
        if (!tool.Pump(gameInFront ? 0.0 : kWaitSeconds)) {
            engine.SetDesktopTool(nullptr);
            Mute(engine, false);
        }
        return gameInFront ? engine.GetExactFrameTime() : 0.0;
    }
    // The tool is gone: the game is heard again.
    void End(zrEngine& engine) { Mute(engine, false); }

private:
    static constexpr double kWaitSeconds = 0.015;

    void Mute(zrEngine& engine, bool mute) {
        if (muted_ == mute) return;
        muted_ = mute;
        if (AudioDevice* audio = engine.GetAudioDevice()) audio->SetEnabled(mute ? 0.0f : 1.0f);
    }

    bool muted_ = false;
};
// The most pictures a second of a shown window: the "FrameRateCap" setting (0: none), else the
// display's refresh rate, 60 where it is unknown.
int FrameRateCap(const platform::AppWindow& window) {
    const TextValue& v = ConfigStore().Find(u"FrameRateCap");
    if (v.IsPresent()) return std::max(0, v.GetInt(0));
    const int rate = window.DisplayRefreshRate();
    return rate > 0 ? rate : 60;
}

// The time each step of the start-up takes, up to the first picture: one "STARTUPTIMES" line
// (detail level) in milliseconds, with the time from the process's start to RunApplication.
class StartupTimes {
public:
    StartupTimes() : last_(std::chrono::steady_clock::now()) {}
    void Mark(const char* phase) {
        const auto now = std::chrono::steady_clock::now();
        text_ += FormatString(" %s %.1f", phase, std::chrono::duration<double, std::milli>(now - last_).count());
        last_ = now;
    }
    // Once, after the first frame.
    void Report() {
        if (reported_) return;
        reported_ = true;
        Mark("first-frame");
        LogDetail("STARTUPTIMES ms: before-start %.1f%s", BeforeStartMs(), text_);
    }

private:
    // From the process's start (its start time in /proc) to the making of this record.
    double BeforeStartMs() const {
        std::ifstream in("/proc/self/stat");
        std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const size_t close = stat.rfind(')');
        if (close == std::string::npos) return 0.0;
        std::istringstream fields(stat.substr(close + 2));
        std::string field;
        unsigned long long startTicks = 0;
        // Fields after the name: state is 3, starttime 22 (counting from 1 at the pid).
        for (int i = 3; i <= 22 && fields >> field; ++i)
            if (i == 22) startTicks = std::strtoull(field.c_str(), nullptr, 10);
        timespec boot{};
        if (clock_gettime(CLOCK_BOOTTIME, &boot) != 0 || startTicks == 0) return 0.0;
        const double started = static_cast<double>(startTicks) / static_cast<double>(sysconf(_SC_CLK_TCK));
        const double now = static_cast<double>(boot.tv_sec) + static_cast<double>(boot.tv_nsec) * 1e-9;
        const double sinceStart = now - started;
        const double sinceRecord =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - made_).count();
        return std::max(0.0, (sinceStart - sinceRecord) * 1000.0);
    }

    std::chrono::steady_clock::time_point last_;
    const std::chrono::steady_clock::time_point made_ = last_;
    WString text_;
    bool reported_ = false;
};

}  // namespace

int RunApplication(zrEngine& engine, ApplicationSettings& settings, const PlatformHooks& hooks,
                   const std::vector<Subsystem*>& subsystems) {
    engine.SetSettings(&settings);
    StartupTimes startup;
    // Until the first frame: other threads' work that it does not need waits (core/base/threads.h).
    BeginStartup();
    struct EndStartupOnReturn {
        ~EndStartupOnReturn() { EndStartup(); }
    } endStartupOnReturn;

    // 1. The data folder and its packages; the engine's commands and run state; the subsystems.
    // The command names registered from here to the end of the start-up are checked there; each
    // step names who registers (a refusal logged before this run is not this run's).
    TakeCommandRefusals();
    MountDataFolder(ToUtf8(hooks.dataFolder));
    {
        CommandRegistrant who("the engine's start-up");
        engine.Startup(settings.warningLevel);
    }
    PrepareDeviceResources();
    if (!settings.serviceName.empty() && !Files().FileExists(settings.configScript)) {
        const std::string folder = hooks.dataFolder.empty() ? CurrentFolder() : ToUtf8(hooks.dataFolder);
        LogMessage("Service %s: its script ^1%s^7 is not in the data folder %s; the service stops",
                   settings.serviceName, settings.configScript, folder);
        return kExitNoServiceScript;
    }
    for (Subsystem* s : subsystems) {
        CommandRegistrant who(std::string("the subsystem ") + s->Name());
        s->Prepare(engine, settings);
    }
    startup.Mark("data-and-engine");
    SessionLauncher* launcher = nullptr;
    for (Subsystem* s : subsystems)
        if (!launcher) launcher = s->GetSessionLauncher();
    // What the subsystems made with the devices goes before the devices do.
    engine.SetStartRunningHook([&engine, &subsystems] {
        for (Subsystem* s : subsystems) {
            CommandRegistrant who(std::string("the subsystem ") + s->Name());
            s->StartRunning(engine);
        }
    });
    engine.SetDeviceDeleter([&engine, &subsystems](VideoDevice* video, AudioDevice* audio, WindowBase* window) {
        for (auto it = subsystems.rbegin(); it != subsystems.rend(); ++it)
            (*it)->ReleaseDevices(engine);
        delete audio;
        delete video;
        delete window;
    });

    // 2. The configuration script, up to its first BLOCK.
    auto queue = std::make_unique<CommandQueue>(engine);
    settings.commandQueue = queue.get();
    queue->LoadFile(settings.configScript);
    {
        CommandRegistrant who("the configuration script");
        queue->Execute();
    }
    startup.Mark("script");

    // 3. The window size from the configuration; the window, or the console of a program without one.
    settings.resX = ConfigStore().Find(u"RESX").GetInt(800);
    settings.resY = ConfigStore().Find(u"RESY").GetInt(600);
    std::unique_ptr<TerminalConsole> terminal;
    std::unique_ptr<DesktopConsole> dialog;
    WindowBase* window = nullptr;
    if (settings.createWindow) {
        WindowRect client{0, 0, settings.resX, settings.resY};
        bool fullScreen = !settings.windowed;
        int32_t dw = 0, dh = 0;
        if (settings.windowed && hooks.desktopSize && hooks.desktopSize(&dw, &dh)) {
            client.left = (dw - settings.resX) / 2;
            client.top = (dh - settings.resY) / 2;
            client.right = client.left + settings.resX;
            client.bottom = client.top + settings.resY;
        }
        if (hooks.createWindow) window = hooks.createWindow(settings.appName, client, fullScreen);
        if (window) {
            engine.SetWindow(window);
            window->Show();
            if (platform::AppWindow* aw = window->GetPlatformWindow()) aw->SetFrameRateCap(FrameRateCap(*aw));
        } else if (hooks.createWindow) {
            LogMessage("ENGINE: the game's window cannot be opened on this display (see above); to run "
                       "without one, set %s=1",
                       platform::kHeadlessVariable);
            engine.Shutdown();
            for (auto it = subsystems.rbegin(); it != subsystems.rend(); ++it)
                (*it)->Finish();
            engine.SetStartRunningHook(nullptr);
            engine.SetDeviceDeleter(nullptr);
            settings.commandQueue = nullptr;
            return kExitNoDisplay;
        } else {
            settings.createWindow = false;
        }
    }
    if (!window || ShownNowhere(window)) {
        // A desktop dialog when one is asked for and a display exists, else the terminal. Either
        // replaces the standard-error output (which still tells why a dialog could not be had).
        if (!window && ConfigStore().Find(u"ConsoleWindow").GetInt(0) != 0) dialog = DesktopConsole::Open();
        if (hooks.stderrSink) GlobalLog().RemoveSink(hooks.stderrSink);
        if (dialog) {
            GlobalLog().AddSink(dialog->Sink());
        } else {
            terminal = std::make_unique<TerminalConsole>(hooks.consoleInputFd, stdout);
            GlobalLog().AddSink(terminal.get());
            terminal->Start();
        }
    }

    startup.Mark("window");

    // 4. The devices, and what the subsystems make with the video device.
    auto setUpVideo = [&engine, &subsystems] {
        for (Subsystem* s : subsystems) {
            CommandRegistrant who(std::string("the subsystem ") + s->Name());
            s->SetUpVideo(engine);
        }
    };
    auto registerGameCommands = [&] {
        CommandRegistrant who("the session launch commands");
        RegisterGameCommands(engine, launcher, setUpVideo);
    };
    if (settings.initEngine) {
        InputManager* input = hooks.createInput ? hooks.createInput() : nullptr;
        AudioDevice* audio = hooks.createAudio ? hooks.createAudio() : nullptr;
        startup.Mark("input-audio");
        VideoDevice* video = hooks.createVideo ? hooks.createVideo() : nullptr;
        startup.Mark("video");
        AttachDevices(engine, video, audio, input);
        ApplyVideoMode(engine);
        startup.Mark("video-mode");
        engine.RestartFrameTimer();
        registerGameCommands();
        SetUpGameSoundGroups();
        startup.Mark("game-commands");
        if (audio && !audio->Init(0, window)) LogMessage("ENGINE: the audio device could not be opened");
        if (input) input->Init(window, !settings.windowed);
    } else {
        AttachDevices(engine, nullptr, nullptr, nullptr);
        registerGameCommands();
        SetUpGameSoundGroups();
    }

    startup.Mark("audio-input-init");

    // 5. The process factories.
    for (Subsystem* s : subsystems) {
        CommandRegistrant who(std::string("the subsystem ") + s->Name());
        s->RegisterFactories(engine);
    }

    // 6. Running; the rest of the script. A service manager hears that the program is ready (a
    // dedicated server has said so when its start-up ended).
    engine.StartRunning();
    startup.Mark("start-running");
    queue->Unblock();
    {
        CommandRegistrant who("the configuration script");
        queue->Execute();
    }
    startup.Mark("script-after-block");
    // A command name registered twice: one of the two registrants would never be heard, so the
    // program does not run.
    const std::vector<CommandRefusal> refusals = TakeCommandRefusals();
    for (const CommandRefusal& refusal : refusals)
        LogError("ENGINE: the program cannot start: %s", refusal.Text());
    if (refusals.empty()) NotifyServiceReady(u"Running");

    // 7. The main loop (a desktop tool, while one is open, shares it with the game).
    DesktopToolPass toolPass;
    // The user's end of the run (not a signal's) lets an open tool ask about unsaved work first; a
    // cancelled question keeps the run going. A signal while it asks ends the run at once.
    auto toolKeepsRunning = [&engine] {
        DesktopTool* tool = engine.GetDesktopTool();
        if (!tool || StopOnSignal(engine) || tool->QueryEnd()) return false;
        if (StopOnSignal(engine)) return false;
        LogMessage("ENGINE: the end of the run was cancelled");
        engine.CancelStop();
        return true;
    };
    if (!refusals.empty()) engine.RequestStop();
    do {
        while (engine.IsRunning()) {
            StopOnSignal(engine);
            if (DesktopTool* tool = engine.GetDesktopTool()) {
                const double elapsed = toolPass.Run(engine, *tool);
                if (dialog) dialog->Pump();
                queue->Update(elapsed);
                continue;
            }
            if (WindowBase* w = engine.GetWindow())
                if (platform::AppWindow* aw = w->GetPlatformWindow()) {
                    const MLP* top = engine.GetTopMLP();
                    aw->SetPaced(!(top && (top->GetFlags() & MLP::kUnpacedFrames)));
                }
            engine.RunFrame();
            if (engine.GetVideoDevice()) startup.Report();
            EndStartup();
            StopOnSignal(engine);
            // A frame left undrawn waits as a shown one would, and wakes for input; input is drawn in
            // the next frame.
            if (WindowBase* w = engine.GetWindow()) {
                platform::AppWindow* aw = w->GetPlatformWindow();
                if (aw && engine.LastFrameLeftUndrawn() && engine.IsRunning())
                    aw->WaitForEventOrNextPicture();
                const uint64_t eventsBefore = aw ? aw->EventsTaken() : 0;
                w->PumpMessages();
                if (aw && aw->EventsTaken() != eventsBefore) engine.RequestRedraw();
            }
            if (dialog) dialog->Pump();
            queue->Update(engine.GetExactFrameTime());
        }
    } while (toolKeepsRunning());
    // A tool still open when the run ends closes with it.
    if (DesktopTool* tool = engine.GetDesktopTool()) {
        engine.SetDesktopTool(nullptr);
        tool->Close();
    }
    toolPass.End(engine);

    // 8. Shut-down.
    LogMessage("Cleaning up..");
    LogMessage("Shutting down...");
    engine.Shutdown();
    InputManager* input = engine.GetInputDevice();
    AttachDevices(engine, nullptr, nullptr, nullptr);
    delete input;
    for (auto it = subsystems.rbegin(); it != subsystems.rend(); ++it)
        (*it)->Finish();
    engine.SetStartRunningHook(nullptr);
    engine.SetDeviceDeleter(nullptr);
    if (terminal) {
        terminal->Stop();
        GlobalLog().RemoveSink(terminal.get());
    }
    const bool hadConsole = terminal || dialog;
    if (dialog) {
        GlobalLog().RemoveSink(dialog->Sink());
        dialog.reset();
    }
    if (hadConsole && hooks.stderrSink) GlobalLog().AddSink(hooks.stderrSink);
    settings.commandQueue = nullptr;
    return refusals.empty() ? 0 : kExitCommandTwice;
}

}  // namespace zr
