// The application window: one SDL window with its GL context, and the pump that hands every SDL
// event to the handlers registered with it.
//
// The window is the one consumer of SDL's event queue. PumpEvents takes the events that are waiting
// (it never waits for more) and gives each one to the registered handlers that want its type, in
// the order they were registered, until one of them answers that it has taken the event. The input
// device, the movie player, the GUI and the editors all register handlers; the window itself only
// notes close requests. Everything here runs on the main thread.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/base/strings.h"

namespace zr::platform {

class AppWindow;

// Receives SDL events from a window's pump. A handler may be registered with one window at a time;
// destroying it unregisters it.
class WindowEventHandler {
public:
    // The SDL event types (SDL_KEYDOWN, SDL_WINDOWEVENT, ...) this handler wants; none means all.
    explicit WindowEventHandler(std::vector<uint32_t> eventTypes = {});
    virtual ~WindowEventHandler();
    WindowEventHandler(const WindowEventHandler&) = delete;
    WindowEventHandler& operator=(const WindowEventHandler&) = delete;

    bool Wants(uint32_t eventType) const;
    const std::vector<uint32_t>& EventTypes() const { return eventTypes_; }
    void SetEventTypes(std::vector<uint32_t> eventTypes) { eventTypes_ = std::move(eventTypes); }
    AppWindow* Window() const { return window_; }

    // Returns true when the event is taken: handlers registered after this one do not see it.
    virtual bool HandleEvent(AppWindow& window, const SDL_Event& event) = 0;

private:
    friend class AppWindow;
    std::vector<uint32_t> eventTypes_;
    AppWindow* window_ = nullptr;
};

struct WindowSettings {
    WString title;
    int width = 800;  // client size in pixels
    int height = 600;
    bool fullScreen = false;  // full screen at the display's mode, else windowed at width x height and centred
    bool visible = false;     // created hidden; Show() makes it visible
    bool resizable = false;
    // Presentation waits for the display's refresh where the driver offers it (else it does not).
    bool vsync = false;
};

struct DisplayMode {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
    int refreshRate = 0;  // Hz, 0 when unknown
};

// A rectangle as left, top, right, bottom (right and bottom exclusive).
struct WindowRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

// Where a frame of frameWidth x frameHeight shows in a window of windowWidth x windowHeight: as large
// as fits with its shape kept, centred, with bars left and right or above and below. The whole window
// when either size is empty.
WindowRect FitFrameInWindow(int frameWidth, int frameHeight, int windowWidth, int windowHeight);

class AppWindow {
public:
    // Starts SDL's video on the first window (see video_driver.h for how the driver is chosen) and
    // creates the window. Null on failure, with *error set and the failure logged.
    static std::unique_ptr<AppWindow> Create(const WindowSettings& settings, std::string* error = nullptr);
    ~AppWindow();
    AppWindow(const AppWindow&) = delete;
    AppWindow& operator=(const AppWindow&) = delete;

    // ---- appearance ------------------------------------------------------------------------
    void Show();
    void Hide();
    bool IsVisible() const;
    void SetTitle(WStringView title);
    WString GetTitle() const;

    // ---- size and place --------------------------------------------------------------------
    int ClientWidth() const;
    int ClientHeight() const;
    // The client area in desktop coordinates.
    WindowRect GetClientRect() const;
    // The window with the frame the window system draws round it (as far as it has told it).
    WindowRect GetFrameRect() const;
    // Moves the window so that its frame's top left corner is at the point (windowed mode).
    void MoveFrameTo(int left, int top);
    // The size in pixels of the GL back buffer (differs from the client size on high-DPI screens).
    void GetDrawableSize(int* width, int* height) const;
    // Sets the client size (a full-screen window keeps the display's size).
    bool Resize(int width, int height);
    // Gives the client area the size and centres it on the window's display (windowed mode).
    void CenterOnDesktop(int width, int height);
    // Switches between full screen (covering the display at its own mode) and a window.
    bool SetFullScreen(bool fullScreen);
    bool IsFullScreen() const;
    // The size of the display the window is on.
    void GetDesktopSize(int* width, int* height) const;
    // Display modes of the window's display, largest first.
    std::vector<DisplayMode> ListDisplayModes() const;

    // ---- cursor and gamma ------------------------------------------------------------------
    void ShowCursor(bool show);
    bool IsCursorShown() const;
    void SetCursorPosition(int x, int y);
    // A cursor from RGBA8 pixels (rows top first) with its hot spot; null pixels restore the arrow.
    bool SetCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY);
    // 256 entries per channel. False when the driver cannot set a ramp (the offscreen driver).
    bool SetGammaRamp(const uint16_t* red, const uint16_t* green, const uint16_t* blue);

    // ---- GL --------------------------------------------------------------------------------
    // Creates the window's context: OpenGL 3.3 core or newer, RGBA8, depth 24, stencil 8, double
    // buffered, swap interval 1 when the settings ask for vsync and the driver offers it, else 0; it
    // is made current on this thread.
    bool CreateGlContext(std::string* error = nullptr);
    bool HasGlContext() const { return glContext_ != nullptr; }
    bool MakeGlContextCurrent();
    // Shows the back buffer. A window that nothing shows (no display) has no refresh to wait for,
    // so it waits here as a vertical sync would: pictures follow each other no faster than the
    // display mode's refresh rate, 60 a second when the mode has none.
    // A shown window keeps to its frame rate cap (SetFrameRateCap) the same way.
    void SwapBuffers();
    void DestroyGlContext();
    // Pictures a second that SwapBuffers keeps to without a display.
    int HeadlessRefreshRate() const;
    // The most pictures a second a shown window presents (0: no cap, the default); a window without
    // a display keeps its own pace.
    void SetFrameRateCap(int picturesPerSecond) { frameRateCap_ = std::max(0, picturesPerSecond); }
    int FrameRateCap() const { return frameRateCap_; }
    // The refresh rate of the window's display mode, 0 when unknown.
    int DisplayRefreshRate() const;
    // True when the context's swaps wait for the display's refresh.
    bool HasVsync() const { return vsync_; }
    // Unpaced, pictures are shown as soon as drawn: no cap, no wait for the display's refresh
    // (frames of work the player waits for, such as loading). Paced is the default.
    void SetPaced(bool paced);
    bool IsPaced() const { return paced_; }
    // In place of a picture that would show nothing new: waits as SwapBuffers would after it (to
    // the cap's time, or the display's refresh rate, 60 a second when unknown, without a cap), but
    // a shown window wakes at the first event that arrives.
    void WaitForEventOrNextPicture();

    // ---- events ----------------------------------------------------------------------------
    // Appends a handler (a handler already registered here stays where it is; one registered with
    // another window moves here). Safe to call from inside a handler.
    void AddEventHandler(WindowEventHandler* handler);
    // Safe to call from inside a handler, also for the handler that is running.
    void RemoveEventHandler(WindowEventHandler* handler);
    size_t EventHandlerCount() const;
    // Dispatches the events waiting now; events that handlers push meanwhile wait for the next
    // pump. Returns the number of events taken from the queue.
    int PumpEvents();
    // All the events PumpEvents has taken so far.
    uint64_t EventsTaken() const { return eventsTaken_; }
    // Set by SDL_QUIT and by a close request for this window; the handlers decide what it means.
    bool CloseRequested() const { return closeRequested_; }
    void ClearCloseRequest() { closeRequested_ = false; }

    SDL_Window* GetSdlWindow() const { return window_; }
    uint32_t GetWindowId() const;
    // The SDL video driver in use ("offscreen" when headless).
    std::string VideoDriver() const;
    bool IsHeadless() const;

private:
    AppWindow() = default;
    void Dispatch(const SDL_Event& event);

    SDL_Window* window_ = nullptr;
    SDL_GLContext glContext_ = nullptr;
    SDL_Cursor* cursor_ = nullptr;
    bool videoAcquired_ = false;
    bool closeRequested_ = false;
    int dispatchDepth_ = 0;
    bool handlersRemovedWhileDispatching_ = false;
    std::vector<WindowEventHandler*> handlers_;
    int headless_ = -1;  // not known yet
    std::chrono::steady_clock::time_point nextSwap_{};
    // Waits so that pictures follow each other no faster than the given rate.
    void KeepPace(int picturesPerSecond);
    int frameRateCap_ = 0;
    uint64_t eventsTaken_ = 0;
    bool paced_ = true;
    bool wantVsync_ = false;
    bool vsync_ = false;
};

}  // namespace zr::platform
