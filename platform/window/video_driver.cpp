#include "platform/window/video_driver.h"

#include <SDL.h>

#include <cstdlib>
#include <mutex>

#include "core/base/log.h"

namespace zr::platform {
namespace {

bool IsSet(const char* value) {
    return value != nullptr && value[0] != '\0';
}

std::mutex g_videoLock;
int g_videoUsers = 0;
constexpr Uint32 kSubsystems = SDL_INIT_VIDEO | SDL_INIT_EVENTS;

bool StartVideo(const std::string& driver, std::string* error) {
    if (driver.empty())
        SDL_ResetHint(SDL_HINT_VIDEODRIVER);
    else
        SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver.c_str(), SDL_HINT_OVERRIDE);
    if (SDL_InitSubSystem(kSubsystems) == 0) return true;
    if (error) *error = SDL_GetError();
    return false;
}

}  // namespace

std::string ChooseVideoDriver(const VideoEnvironment& env) {
    if (IsSet(env.headless) && std::string(env.headless) != "0") return kOffscreenVideoDriver;
    if (IsSet(env.sdlVideoDriver)) return std::string();
    if (!IsSet(env.display) && !IsSet(env.waylandDisplay)) return kOffscreenVideoDriver;
    return std::string();
}

VideoEnvironment ReadVideoEnvironment() {
    VideoEnvironment env;
    env.headless = std::getenv(kHeadlessVariable);
    env.display = std::getenv("DISPLAY");
    env.waylandDisplay = std::getenv("WAYLAND_DISPLAY");
    env.sdlVideoDriver = std::getenv("SDL_VIDEODRIVER");
    return env;
}

bool AcquireSdlVideo(std::string* error) {
    std::lock_guard<std::mutex> lock(g_videoLock);
    if (g_videoUsers > 0) {
        ++g_videoUsers;
        return true;
    }
    // Signals belong to the engine (a service stops on SIGTERM through its own handler).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    const std::string driver = ChooseVideoDriver(ReadVideoEnvironment());
    std::string why;
    // A display that is named but cannot be opened is an error the user can act on, not a reason to
    // run where nothing shows (SDL, left to itself, would go on to a driver without a screen).
    bool started = StartVideo(driver, &why);
    if (started && driver.empty() && !IsSet(ReadVideoEnvironment().sdlVideoDriver)) {
        const std::string used = CurrentVideoDriver();
        if (used != "x11" && used != "wayland") {
            why = "no window system answers (SDL took its " + used + " driver)";
            SDL_QuitSubSystem(kSubsystems);
            started = false;
            // Asked for by name, the named display's own driver says why it cannot open it; a
            // connection refused for a passing reason (a busy server) is tried again.
            const VideoEnvironment env = ReadVideoEnvironment();
            const std::string named = IsSet(env.display) ? "x11" : "wayland";
            for (int attempt = 0; attempt < 3 && !started; ++attempt) {
                std::string namedWhy;
                started = StartVideo(named, &namedWhy);
                if (!started) why = "no window system answers (" + namedWhy + ")";
            }
            if (started) LogDetail("zrWindow: the %s driver opened the display when asked by name", named.c_str());
            SDL_ResetHint(SDL_HINT_VIDEODRIVER);
        }
    }
    if (!started) {
        if (error) {
            const VideoEnvironment env = ReadVideoEnvironment();
            const char* display = IsSet(env.display) ? env.display : env.waylandDisplay;
            *error = driver.empty() ? "the display " + std::string(IsSet(display) ? display : "(none)") +
                                          " cannot be opened: " + why
                                    : "SDL video could not start: " + why;
        }
        return false;
    }
    ++g_videoUsers;
    LogDebug("zrWindow: Windowing system inited (SDL video driver %s)", CurrentVideoDriver());
    return true;
}

void ReleaseSdlVideo() {
    std::lock_guard<std::mutex> lock(g_videoLock);
    if (g_videoUsers <= 0) return;
    if (--g_videoUsers == 0) SDL_QuitSubSystem(kSubsystems);
}

std::string CurrentVideoDriver() {
    const char* name = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return name ? name : "";
}

}  // namespace zr::platform
