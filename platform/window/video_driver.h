// Which SDL video driver the application window uses, and the counted start of SDL's video.
//
// Headless mode: with no display to talk to (neither DISPLAY nor WAYLAND_DISPLAY set), or when
// ZR_HEADLESS asks for it, SDL runs its "offscreen" video driver, which makes windows in memory and
// gives them GL contexts through EGL on Mesa's software renderer: no X server is needed. An
// explicit SDL_VIDEODRIVER in the environment is left to SDL, except that ZR_HEADLESS wins over it.
// When SDL cannot start the driver it picked itself (DISPLAY names a server that is not there), the
// window falls back to "offscreen" as well.
#pragma once

#include <string>

namespace zr::platform {

// The environment variable that forces headless mode: any value but "" and "0" turns it on.
constexpr const char* kHeadlessVariable = "ZR_HEADLESS";
// SDL's name of its windowless driver.
constexpr const char* kOffscreenVideoDriver = "offscreen";

struct VideoEnvironment {
    const char* headless = nullptr;        // ZR_HEADLESS
    const char* display = nullptr;         // DISPLAY
    const char* waylandDisplay = nullptr;  // WAYLAND_DISPLAY
    const char* sdlVideoDriver = nullptr;  // SDL_VIDEODRIVER
};

// The driver to force, from the given environment: "offscreen", or "" to let SDL choose.
std::string ChooseVideoDriver(const VideoEnvironment& env);
// The same from the process environment.
VideoEnvironment ReadVideoEnvironment();

// Starts SDL's video and event subsystems for the first user and stops them after the last one.
// Call on the main thread. On failure *error holds SDL's message and nothing needs releasing.
bool AcquireSdlVideo(std::string* error);
void ReleaseSdlVideo();
// The name of the running video driver ("offscreen", "x11", "wayland"), or "" when not started.
std::string CurrentVideoDriver();

}  // namespace zr::platform
