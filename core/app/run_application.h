// Start-up, main loop and shut-down of one run of the program.
#pragma once

#include <functional>

#include "core/engine/app_settings.h"

namespace zr {

class zrEngine;
class WindowBase;
class InputManager;
class AudioDevice;
class VideoDevice;
class SessionLauncher;
class LogSink;
struct WindowRect;

// What the program's layers provide. Anything left empty is simply absent from the run.
struct PlatformHooks {
    std::function<WindowBase*(const WString& title, const WindowRect& client, bool fullScreen)> createWindow;
    std::function<bool(int32_t* width, int32_t* height)> desktopSize;
    std::function<InputManager*()> createInput;
    std::function<AudioDevice*()> createAudio;
    std::function<VideoDevice*()> createVideo;
    // Registers the main-loop process factories (movie, cube map, server).
    std::function<void(zrEngine&)> registerFactories;
    // With a video device: unit meshes and fonts.
    std::function<void()> videoSetup;
    SessionLauncher* launcher = nullptr;
    // The standard-error sink of the log, which the terminal console replaces.
    LogSink* stderrSink = nullptr;
    // The folder whose files and packages are mounted (the working folder when empty).
    WString dataFolder;
    // Standard input of the terminal console (tests give a pipe).
    int consoleInputFd = 0;
};

// Runs the whole program once; returns the exit code.
int RunApplication(zrEngine& engine, ApplicationSettings& settings, const PlatformHooks& hooks);

}  // namespace zr
