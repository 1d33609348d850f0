/*
 * Takes one run of the program from mounting its data folder to shut-down, on an engine, settings
 * and hooks that the caller owns. The configuration script runs in two parts: the first can still
 * shape the window and device choices, the second runs once factories and devices are in place.
 * The main loop then alternates frames, window or dialog messages and script updates until the
 * engine stops running. Optional hooks are tested before use, so a run can go on without a window
 * or devices.
 */
#include "core/app/run_application.h"

#include <memory>

#include "core/app/service.h"
#include "core/base/file_system.h"
#include "core/base/log.h"
#include "core/base/text_tree.h"
#include "core/engine/command_queue.h"
#include "core/engine/engine.h"
#include "core/engine/session_commands.h"
#include "core/engine/video_mode.h"
#include "core/window/desktop_console.h"
#include "core/window/terminal_console.h"
#include "core/window/window.h"
#include "devices/audio/audio_device.h"
#include "devices/input/input_manager.h"
#include "devices/video/video_device.h"

namespace zr {

// Returns 0 whenever it returns: a window that cannot be made or an audio device that does not
// open is only logged, so the result tells the caller nothing about them.
int RunApplication(zrEngine& engine, ApplicationSettings& settings, const PlatformHooks& hooks) {
    engine.SetSettings(&settings);

    // 1. The working folder and its packages.
    MountDataFolder(ToUtf8(hooks.dataFolder));

    // 2. The engine's commands and run state.
    engine.Startup(settings.warningLevel);

    // 3. The configuration script, up to its first BLOCK.
    auto queue = std::make_unique<CommandQueue>(engine);
    // A borrowed pointer to a queue this function owns, so it must be cleared before the return
    // destroys the queue.
    settings.commandQueue = queue.get();
    queue->LoadFile(settings.configScript);
    queue->Execute();

    // 4. The window size from the configuration.
    settings.resX = ConfigStore().Find(u"RESX").GetInt(800);
    settings.resY = ConfigStore().Find(u"RESY").GetInt(600);

    // 5. The window, or the terminal console of a program without one.
    std::unique_ptr<TerminalConsole> terminal;
    std::unique_ptr<DesktopConsole> dialog;
    WindowBase* window = nullptr;
    if (settings.createWindow) {
        WindowRect client{0, 0, settings.resX, settings.resY};
        bool fullScreen = !settings.windowed;
        int32_t dw = 0, dh = 0;
        // Centres the window: on a 1920x1080 desktop an 800x600 window gets left 560, top 240,
        // right 1360, bottom 840. If the size cannot be had, the rectangle stays at 0,0.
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
        } else {
            LogMessage("ENGINE: no window could be made; running without one");
            settings.createWindow = false;
        }
    }
    // Tested afresh, not as an else, because a failed window creation above clears the flag and
    // needs the console too.
    if (!settings.createWindow) {
        // The console of a program without a window: a desktop dialog when one is asked for and a
        // display exists, else the terminal. Either replaces the standard-error output.
        if (ConfigStore().Find(u"ConsoleWindow").GetInt(0) != 0) dialog = DesktopConsole::Open();
        if (hooks.stderrSink) GlobalLog().RemoveSink(hooks.stderrSink);
        if (dialog) {
            GlobalLog().AddSink(dialog->Sink());
        } else {
            terminal = std::make_unique<TerminalConsole>(hooks.consoleInputFd, stdout);
            GlobalLog().AddSink(terminal.get());
            terminal->Start();
        }
    }

    // 6. The devices.
    if (settings.initEngine) {
        InputManager* input = hooks.createInput ? hooks.createInput() : nullptr;
        AudioDevice* audio = hooks.createAudio ? hooks.createAudio() : nullptr;
        VideoDevice* video = hooks.createVideo ? hooks.createVideo() : nullptr;
        engine.SetDevices(video, audio, input);
        ApplyVideoMode(engine);
        engine.RestartFrameTimer();
        RegisterGameCommands(engine, hooks.launcher, hooks.videoSetup);
        if (audio && !audio->Init(0, window)) LogMessage("ENGINE: the audio device could not be opened");
        if (input) input->Init(window, !settings.windowed);
    } else {
        engine.SetDevices(nullptr, nullptr, nullptr);
        RegisterGameCommands(engine, hooks.launcher, hooks.videoSetup);
    }

    // 7. The process factories, then the rest of the script.
    if (hooks.registerFactories) hooks.registerFactories(engine);
    engine.StartRunning();
    // Lifts the BLOCK that ended the first part, only now that the factories are registered and
    // the engine is running.
    queue->Unblock();
    queue->Execute();

    // 8. The main loop.
    while (engine.IsRunning()) {
        if (StopRequested().load()) engine.RequestStop();
        engine.RunFrame();
        // The check before the frame does not skip it; this second one catches a signal that
        // arrived during the frame without waiting for another pass.
        if (StopRequested().load()) engine.RequestStop();
        if (WindowBase* w = engine.GetWindow()) w->PumpMessages();
        if (dialog) dialog->Pump();
        queue->Update(engine.GetFrameTime());
    }

    // 9. Shut-down.
    LogMessage("Cleaning up..");
    LogMessage("Shutting down...");
    engine.Shutdown();
    // Fetched before SetDevices clears the engine's pointer, which would otherwise leave nothing
    // to delete.
    InputManager* input = engine.GetInputDevice();
    engine.SetDevices(nullptr, nullptr, nullptr);
    delete input;
    if (terminal) {
        terminal->Stop();
        // The log outlives this function, so it must let go of the sink before the terminal is
        // destroyed.
        GlobalLog().RemoveSink(terminal.get());
    }
    // Worked out before dialog.reset() empties the pointer, since it decides whether standard
    // error returns to the log.
    const bool hadConsole = terminal || dialog;
    if (dialog) {
        GlobalLog().RemoveSink(dialog->Sink());
        dialog.reset();
    }
    if (hadConsole && hooks.stderrSink) GlobalLog().AddSink(hooks.stderrSink);
    settings.commandQueue = nullptr;
    return 0;
}

}  // namespace zr
