// Start-up, main loop and shut-down of one run of the program.
#pragma once

#include <functional>
#include <vector>

#include "core/engine/app_settings.h"

namespace zr {

class zrEngine;
class WindowBase;
class InputManager;
class AudioDevice;
class VideoDevice;
class LogSink;
class Subsystem;
struct WindowRect;

// What the platform layers make: the window and the three devices. Anything left empty is simply
// absent from the run (a device that cannot be made is absent too).
struct PlatformHooks {
    std::function<WindowBase*(const WString& title, const WindowRect& client, bool fullScreen)> createWindow;
    std::function<bool(int32_t* width, int32_t* height)> desktopSize;
    std::function<InputManager*()> createInput;
    std::function<AudioDevice*()> createAudio;
    std::function<VideoDevice*()> createVideo;
    // The standard-error sink of the log, which the console of a program without a screen replaces.
    LogSink* stderrSink = nullptr;
    // The folder whose files and packages are mounted (the working folder when empty).
    WString dataFolder;
    // Standard input of the terminal console (tests give a pipe).
    int consoleInputFd = 0;
};

// The exit code of a service run whose data folder lacks its configuration script (the unit does not
// restart it for that).
constexpr int kExitNoServiceScript = 78;
// The exit code of a run that asked for a window on a display that cannot be opened.
constexpr int kExitNoDisplay = 69;
// The exit code of a run whose start-up registered one console command name twice on one process
// (a fault of the program's composition: both registrants are logged).
constexpr int kExitCommandTwice = 70;

// Runs the whole program once; returns the exit code. In this order:
//   1. the data folder and its packages are mounted; the engine starts up; a service run whose
//      script is not in the data folder stops here; every subsystem's Prepare;
//   2. the configuration script, up to its first BLOCK;
//   3. the window (RESX x RESY from the configuration), or none (a window that cannot be made on
//      the display stops the run with kExitNoDisplay); a shown window presents no more pictures a
//      second than "FrameRateCap" (0 for no cap; the display's refresh rate, else 60, when unset);
//      without a window, or with one
//      that nothing shows (no display), the console is the terminal (or the desktop console dialog
//      when the script asks for it with "ConsoleWindow" and a display exists);
//   4. with the init-engine flag: input, audio and video devices, the video mode, the frame timer,
//      the game commands, every subsystem's SetUpVideo (with a video device), then the audio and
//      input devices are opened; without it, no devices and the game commands;
//   5. every subsystem's RegisterFactories;
//   6. the engine starts running (every subsystem's StartRunning when there is a video device);
//      the script goes on past its BLOCK; a command name registered twice on one process in steps
//      1 to 6 (each step names its registrant) ends the run here with kExitCommandTwice;
//   7. the main loop: a frame, the window's messages, the script's time, until the engine stops
//      (EXIT, the window closed, a stop signal: SIGTERM, SIGINT, SIGHUP or SIGQUIT). While a
//      desktop tool is open (DesktopTool, engine.h) each pass also pumps it, and the frame runs only
//      while the game's window is in front: else the sound is muted, the frame timer restarted, the
//      script's time stands still and the tool waits up to ~15 ms for its events. When the user
//      ends the run (EXIT, the window's close, Quit) a tool still open is asked first
//      (DesktopTool::QueryEnd: the editor asks about unsaved missions; a cancel keeps the run
//      going). A stop signal, seen by the next pass (or by the tool itself while it waits on a
//      question of its own), closes a tool still open before anything else of the end: it asks
//      nothing and keeps its unsaved work (DesktopTool::Close);
//   8. shut-down: the engine's console, every subsystem's ReleaseDevices (reverse order), the audio
//      device, the video device, the window and the input device; every subsystem's Finish
//      (reverse order); the log gets its standard-error sink back.
// The subsystems are not owned; they outlive the run.
int RunApplication(zrEngine& engine, ApplicationSettings& settings, const PlatformHooks& hooks,
                   const std::vector<Subsystem*>& subsystems = {});

}  // namespace zr
