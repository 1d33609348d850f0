/*
 * Runs one SDL window: makes it, sizes and places it, owns its GL context, paces its pictures and
 * passes queued SDL events to registered handlers. Create takes a share of SDL's video before it
 * makes the window, and the destructor gives that share back last. The GL context comes from a
 * separate call, CreateGlContext, and SwapBuffers does nothing until there is one. SwapBuffers and
 * WaitForEventOrNextPicture work to one shared deadline, nextSwap_, so a skipped picture can take
 * the time of a shown one. Window and handler point at each other, and whichever is destroyed
 * first clears the link.
 */
#include "platform/window/app_window.h"

#include <algorithm>
#include <thread>

#include "core/base/log.h"
#include "platform/gl/gl.h"
#include "platform/window/video_driver.h"

namespace zr::platform {

// ---- WindowEventHandler ------------------------------------------------------------------------

WindowEventHandler::WindowEventHandler(std::vector<uint32_t> eventTypes)
    : eventTypes_(std::move(eventTypes)) {}

WindowEventHandler::~WindowEventHandler() {
    // The derived part is already gone here, so the window must drop its pointer before another
    // event could call HandleEvent through it.
    if (window_) window_->RemoveEventHandler(this);
}

// Dispatch asks this anew for each event, so a change made with SetEventTypes counts from the next
// question on.
bool WindowEventHandler::Wants(uint32_t eventType) const {
    return eventTypes_.empty() ||
           std::find(eventTypes_.begin(), eventTypes_.end(), eventType) != eventTypes_.end();
}

// Compares the two shapes, then shrinks only the side with room to spare. An 800x600 frame in a
// 1920x1080 window compares 1152000 with 864000, so the window is too wide: w becomes 1440, left
// 240, and the result is 240, 0, 1680, 1080.
WindowRect FitFrameInWindow(int frameWidth, int frameHeight, int windowWidth, int windowHeight) {
    if (frameWidth <= 0 || frameHeight <= 0 || windowWidth <= 0 || windowHeight <= 0)
        return WindowRect{0, 0, std::max(windowWidth, 0), std::max(windowHeight, 0)};
    // Integer cross-multiplication: a frame of the window's own shape fills it exactly.
    const int64_t byWidth = static_cast<int64_t>(windowWidth) * frameHeight;
    const int64_t byHeight = static_cast<int64_t>(windowHeight) * frameWidth;
    int w = windowWidth, h = windowHeight;
    // Half the divisor is added so the division rounds to nearest. The rounded side cannot pass
    // the window's, because the exact value is already below it.
    if (byWidth > byHeight)
        w = static_cast<int>((static_cast<int64_t>(windowHeight) * frameWidth + frameHeight / 2) / frameHeight);
    else if (byWidth < byHeight)
        h = static_cast<int>((static_cast<int64_t>(windowWidth) * frameHeight + frameWidth / 2) / frameWidth);
    // With an odd number of spare pixels the extra one goes to the right or bottom bar: 5 spare
    // pixels give 2 on the left and 3 on the right.
    const int left = (windowWidth - w) / 2, top = (windowHeight - h) / 2;
    return WindowRect{left, top, left + w, top + h};
}

// ---- creation ----------------------------------------------------------------------------------

std::unique_ptr<AppWindow> AppWindow::Create(const WindowSettings& settings, std::string* error) {
    auto fail = [&](const std::string& why) {
        LogWarning("zrWindow: %s", why);
        if (error) *error = why;
        return std::unique_ptr<AppWindow>();
    };
    if (settings.width <= 0 || settings.height <= 0)
        return fail("window size " + std::to_string(settings.width) + "x" + std::to_string(settings.height) +
                    " is not valid");

    // The constructor is private, so make_unique cannot be used. From here on an early return
    // destroys the half-made window, and the destructor undoes just the steps that were reached.
    std::unique_ptr<AppWindow> w(new AppWindow);
    std::string why;
    if (!AcquireSdlVideo(&why)) return fail(why);
    // Set only once the share is held. Otherwise a failed start would make the destructor release
    // a share that belongs to another window.
    w->videoAcquired_ = true;

    // Set before the window exists: some drivers pick the surface format when the window is made.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    // No alpha: the frame is drawn in the device's own buffer and copied in opaque; a window surface
    // with alpha would need a second pass to make it so.
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);

    Uint32 flags = SDL_WINDOW_OPENGL;
    flags |= settings.visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    // Full screen covers the display at its own mode: the frame is shown in it as large as fits
    // (see FitFrameInWindow), so no mode switch can leave part of the picture off the screen.
    if (settings.fullScreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (settings.resizable) flags |= SDL_WINDOW_RESIZABLE;
    const std::string title = ToUtf8(settings.title);
    int x = SDL_WINDOWPOS_CENTERED, y = SDL_WINDOWPOS_CENTERED, width = settings.width, height = settings.height;
    SDL_Rect bounds{0, 0, 0, 0};
    // No window exists yet to ask for its display, so display 0 is used. If its bounds cannot be
    // read, the window keeps the settings' size and a centred position.
    if (settings.fullScreen && SDL_GetDisplayBounds(0, &bounds) == 0 && bounds.w > 0 && bounds.h > 0) {
        // Made at the display's place and size: without a window manager nothing else would move a
        // window made for the frame's size over the whole display.
        x = bounds.x;
        y = bounds.y;
        width = bounds.w;
        height = bounds.h;
    }
    w->window_ = SDL_CreateWindow(title.c_str(), x, y, width, height, flags);
    if (!w->window_) return fail(std::string("SDL_CreateWindow failed: ") + SDL_GetError());
    // Only remembered here: a swap interval needs a current context, so CreateGlContext applies
    // it.
    w->wantVsync_ = settings.vsync;
    return w;
}

AppWindow::~AppWindow() {
    // Handlers may outlive the window. Clearing their pointer keeps their destructors from calling
    // RemoveEventHandler on a window that is gone.
    for (WindowEventHandler* h : handlers_)
        if (h) h->window_ = nullptr;
    handlers_.clear();
    // The context, cursor and window go before the video share, because releasing the last share
    // shuts down the SDL video they depend on.
    DestroyGlContext();
    if (cursor_) SDL_FreeCursor(cursor_);
    if (window_) SDL_DestroyWindow(window_);
    if (videoAcquired_) ReleaseSdlVideo();
}

// ---- appearance --------------------------------------------------------------------------------

void AppWindow::Show() {
    SDL_ShowWindow(window_);
}
void AppWindow::Hide() {
    SDL_HideWindow(window_);
}
bool AppWindow::IsVisible() const {
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_SHOWN) != 0;
}

void AppWindow::SetTitle(WStringView title) {
    const std::string utf8 = ToUtf8(title);
    SDL_SetWindowTitle(window_, utf8.c_str());
}

WString AppWindow::GetTitle() const {
    const char* t = SDL_GetWindowTitle(window_);
    return FromUtf8(t ? t : "");
}

// ---- size and place ----------------------------------------------------------------------------

int AppWindow::ClientWidth() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return w;
}

int AppWindow::ClientHeight() const {
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    return h;
}

WindowRect AppWindow::GetClientRect() const {
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    return WindowRect{x, y, x + w, y + h};
}

WindowRect AppWindow::GetFrameRect() const {
    const WindowRect c = GetClientRect();
    int top = 0, left = 0, bottom = 0, right = 0;
    // Where the border sizes cannot be had, the frame equals the client area. With borders of 30
    // above and 1 elsewhere, a client area of 100, 100, 900, 700 gives a frame of 99, 70, 901,
    // 701.
    if (SDL_GetWindowBordersSize(window_, &top, &left, &bottom, &right) != 0) top = left = bottom = right = 0;
    return WindowRect{c.left - left, c.top - top, c.right + right, c.bottom + bottom};
}

void AppWindow::MoveFrameTo(int left, int top) {
    if (IsFullScreen()) return;
    int borderTop = 0, borderLeft = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(window_, &borderTop, &borderLeft, &bottom, &right) != 0) borderTop = borderLeft = 0;
    // SDL places the client area, not the frame, so the borders are added: a frame wanted at 0, 0
    // with 30 above and 1 at the left puts the client area at 1, 30.
    SDL_SetWindowPosition(window_, left + borderLeft, top + borderTop);
}

void AppWindow::GetDrawableSize(int* width, int* height) const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    if (width) *width = w;
    if (height) *height = h;
}

bool AppWindow::Resize(int width, int height) {
    if (width <= 0 || height <= 0) return false;
    // A full-screen window keeps the display's size; the frame of the new size shows inside it.
    if (IsFullScreen()) return true;
    // SDL reports no result for this call, so true means that the size was asked for, not that the
    // window has reached it.
    SDL_SetWindowSize(window_, width, height);
    return true;
}

void AppWindow::CenterOnDesktop(int width, int height) {
    // A size that is zero or negative in either direction leaves the window's size alone and only
    // centres it.
    if (width > 0 && height > 0) SDL_SetWindowSize(window_, width, height);
    int w = 0, h = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_Rect bounds{0, 0, 0, 0};
    // SDL answers a negative index when it cannot tell the display; display 0 then stands in.
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    if (SDL_GetDisplayBounds(display, &bounds) != 0) {
        SDL_SetWindowPosition(window_, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
        return;
    }
    // The display's own origin counts, as a second display does not start at 0. An 800x600 window
    // on a 1920x1080 display that starts at x 1920 goes to 2480, 240.
    SDL_SetWindowPosition(window_, bounds.x + (bounds.w - w) / 2, bounds.y + (bounds.h - h) / 2);
}

bool AppWindow::SetFullScreen(bool fullScreen) {
    if (fullScreen == IsFullScreen()) return true;
    if (SDL_SetWindowFullscreen(window_, fullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        LogWarning("zrWindow: cannot switch full screen %s: %s", fullScreen ? "on" : "off", SDL_GetError());
        return false;
    }
    return true;
}

bool AppWindow::IsFullScreen() const {
    // SDL_WINDOW_FULLSCREEN_DESKTOP contains this bit, so the test holds for the mode that Create
    // and SetFullScreen use.
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void AppWindow::GetDesktopSize(int* width, int* height) const {
    SDL_DisplayMode mode{};
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    if (SDL_GetDesktopDisplayMode(display, &mode) != 0) mode.w = mode.h = 0;
    if (width) *width = mode.w;
    if (height) *height = mode.h;
}

std::vector<DisplayMode> AppWindow::ListDisplayModes() const {
    std::vector<DisplayMode> modes;
    const int display = std::max(SDL_GetWindowDisplayIndex(window_), 0);
    const int count = SDL_GetNumDisplayModes(display);
    // An error gives a negative count, so the loop does not run and the list is empty. A mode that
    // cannot be read is skipped, so list positions need not match SDL's mode indices.
    for (int i = 0; i < count; ++i) {
        SDL_DisplayMode m{};
        if (SDL_GetDisplayMode(display, i, &m) != 0) continue;
        modes.push_back(DisplayMode{m.w, m.h, static_cast<int>(SDL_BITSPERPIXEL(m.format)), m.refresh_rate});
    }
    return modes;
}

// ---- cursor and gamma --------------------------------------------------------------------------

void AppWindow::ShowCursor(bool show) {
    SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
}

bool AppWindow::IsCursorShown() const {
    // SDL_QUERY reads the state without changing it. SDL keeps one such state for the whole
    // program, not one for each window.
    return SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE;
}

void AppWindow::SetCursorPosition(int x, int y) {
    SDL_WarpMouseInWindow(window_, x, y);
}

bool AppWindow::SetCursorImage(const uint8_t* rgba, int width, int height, int hotX, int hotY) {
    SDL_Cursor* cursor = nullptr;
    if (rgba && width > 0 && height > 0) {
        // The surface borrows the caller's pixels, packed at four bytes each with no padding
        // between rows. The cursor takes its own copy, so the surface can go right after, and the
        // pixels need not outlive this call.
        SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint8_t*>(rgba), width, height,
                                                                  32, width * 4, SDL_PIXELFORMAT_RGBA32);
        if (!surface) return false;
        // SDL refuses a hot spot outside the image, so it is clamped: x 40 in a 32 pixel wide
        // image becomes 31.
        cursor =
            SDL_CreateColorCursor(surface, std::clamp(hotX, 0, width - 1), std::clamp(hotY, 0, height - 1));
        SDL_FreeSurface(surface);
    } else {
        cursor = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    }
    if (!cursor) return false;
    // The new cursor is in use before the old one is freed, and a failure above returns before
    // either step, leaving the old cursor in place.
    SDL_SetCursor(cursor);
    if (cursor_) SDL_FreeCursor(cursor_);
    cursor_ = cursor;
    return true;
}

bool AppWindow::SetGammaRamp(const uint16_t* red, const uint16_t* green, const uint16_t* blue) {
    return SDL_SetWindowGammaRamp(window_, red, green, blue) == 0;
}

// ---- GL ----------------------------------------------------------------------------------------

bool AppWindow::CreateGlContext(std::string* error) {
    // Dropping the context on failure keeps HasGlContext false, so a later call starts afresh
    // instead of taking a half-checked context as ready.
    auto fail = [&](const std::string& why) {
        LogWarning("zrWindow: %s", why);
        if (error) *error = why;
        DestroyGlContext();
        return false;
    };
    if (glContext_) return MakeGlContextCurrent();
    glContext_ = SDL_GL_CreateContext(window_);
    if (!glContext_) return fail(std::string("cannot create a GL 3.3 core context: ") + SDL_GetError());
    if (SDL_GL_MakeCurrent(window_, glContext_) != 0)
        return fail(std::string("cannot make the GL context current: ") + SDL_GetError());
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // A newer version than the one asked for is accepted: 3.3 and 4.1 pass, 3.2 does not.
    if (major < 3 || (major == 3 && minor < 3))
        return fail("the GL context is version " + std::to_string(major) + "." + std::to_string(minor));
    // Presentation waits for the display's refresh when asked and the driver offers it; a window
    // without a display has no refresh to wait for.
    vsync_ = wantVsync_ && !IsHeadless() && SDL_GL_SetSwapInterval(1) == 0;
    // Interval 0 is set outright and not assumed as the driver's default. A refusal is only
    // logged, since the context still works.
    if (!vsync_ && SDL_GL_SetSwapInterval(0) != 0)
        LogDetail("zrWindow: swap interval 0 refused: %s", SDL_GetError());
    LogDebug("zrWindow: GL %d.%d context on driver %s", major, minor, VideoDriver());
    return true;
}

bool AppWindow::MakeGlContextCurrent() {
    return glContext_ && SDL_GL_MakeCurrent(window_, glContext_) == 0;
}

void AppWindow::SwapBuffers() {
    if (!glContext_) return;
    SDL_GL_SwapWindow(window_);
    // Asked once and kept: the driver cannot change while this window holds its share of SDL's
    // video.
    if (headless_ < 0) headless_ = IsHeadless() ? 1 : 0;
    if (!paced_) {
        // Keeps the deadline at the present, so the first paced picture after an unpaced stretch
        // is not held back by an old one.
        nextSwap_ = std::chrono::steady_clock::now();
    } else if (headless_) {
        KeepPace(HeadlessRefreshRate());
    } else if (frameRateCap_ > 0) {
        KeepPace(frameRateCap_);
    }
}

// nextSwap_ is the earliest time for the next picture to go on. It starts at the clock's epoch, so
// the first call finds it passed and does not wait. At 50 pictures a second the period is 20 ms.
void AppWindow::KeepPace(int picturesPerSecond) {
    const auto period = std::chrono::nanoseconds(1000000000LL / std::max(1, picturesPerSecond));
    auto now = std::chrono::steady_clock::now();
    if (now < nextSwap_) {
        std::this_thread::sleep_until(nextSwap_);
        // Counted from the deadline, not from the moment of waking, so late wake-ups do not add
        // up: due at 100 ms and awake at 101, the next is due at 120.
        nextSwap_ += period;
    } else {
        // A late picture waits for nothing; the next one keeps its distance from it.
        nextSwap_ = now + period;
    }
}

void AppWindow::SetPaced(bool paced) {
    if (paced == paced_) return;
    paced_ = paced;
    // The interval applies to the context current on this thread. vsync_ keeps its value, so that
    // pacing again knows to turn the wait back on.
    if (vsync_ && glContext_ && SDL_GL_SetSwapInterval(paced ? 1 : 0) != 0)
        LogDetail("zrWindow: swap interval %d refused: %s", paced ? 1 : 0, SDL_GetError());
}

void AppWindow::WaitForEventOrNextPicture() {
    if (headless_ < 0) headless_ = IsHeadless() ? 1 : 0;
    // A cap counts only for a shown window. Without one, a shown window too uses
    // HeadlessRefreshRate, which gives the display's rate or 60.
    const int rate = !headless_ && frameRateCap_ > 0 ? frameRateCap_ : HeadlessRefreshRate();
    const auto period = std::chrono::nanoseconds(1000000000LL / std::max(1, rate));
    auto now = std::chrono::steady_clock::now();
    if (now >= nextSwap_) {
        nextSwap_ = now + period;
        return;
    }
    if (headless_) {
        std::this_thread::sleep_until(nextSwap_);
        nextSwap_ += period;
        return;
    }
    while (now < nextSwap_) {
        // SDL waits in whole milliseconds. Rounding up turns 0.4 ms left into 1; rounding down
        // would give 0 and spin until the deadline. The null event pointer leaves the event queued
        // for PumpEvents.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(nextSwap_ - now).count();
        // An event waiting ends the wait; the next picture keeps the time it was given.
        if (SDL_WaitEventTimeout(nullptr, static_cast<int>(std::max<int64_t>(left, 1))) == 1) return;
        now = std::chrono::steady_clock::now();
    }
    nextSwap_ += period;
}

int AppWindow::DisplayRefreshRate() const {
    SDL_DisplayMode mode{};
    if (window_ && SDL_GetWindowDisplayMode(window_, &mode) == 0 && mode.refresh_rate > 0) return mode.refresh_rate;
    return 0;
}

int AppWindow::HeadlessRefreshRate() const {
    const int rate = DisplayRefreshRate();
    return rate > 0 ? rate : 60;
}

void AppWindow::DestroyGlContext() {
    if (!glContext_) return;
    // A context is released from this thread before it is deleted, so no deleted context stays
    // current.
    if (SDL_GL_GetCurrentContext() == glContext_) SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(glContext_);
    glContext_ = nullptr;
}

// ---- events ------------------------------------------------------------------------------------

void AppWindow::AddEventHandler(WindowEventHandler* handler) {
    if (!handler) return;
    // Adding it twice would call it twice for one event.
    if (handler->window_ == this) return;
    if (handler->window_) handler->window_->RemoveEventHandler(handler);
    handlers_.push_back(handler);
    handler->window_ = this;
}

void AppWindow::RemoveEventHandler(WindowEventHandler* handler) {
    if (!handler || handler->window_ != this) return;
    auto it = std::find(handlers_.begin(), handlers_.end(), handler);
    if (it != handlers_.end()) {
        // While a dispatch walks the list, a removed entry becomes a hole filled in afterwards.
        if (dispatchDepth_ > 0) {
            *it = nullptr;
            // Erasing would shift the list under Dispatch's index: if the first of three removed
            // itself, the second would move into its place and miss the event.
            handlersRemovedWhileDispatching_ = true;
        } else {
            handlers_.erase(it);
        }
    }
    // Cleared at once, even when a hole remains, so the handler can be registered again straight
    // away; it then goes to the end of the list.
    handler->window_ = nullptr;
}

size_t AppWindow::EventHandlerCount() const {
    return static_cast<size_t>(std::count_if(handlers_.begin(), handlers_.end(), [](auto* h) { return h; }));
}

void AppWindow::Dispatch(const SDL_Event& event) {
    // Noted before the handlers run, so that one of them can already see the request or clear it,
    // and so that a handler taking the event cannot hide it.
    if (event.type == SDL_QUIT ||
        (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE &&
         event.window.windowID == GetWindowId()))
        closeRequested_ = true;

    // A depth and not a flag, because a handler may pump events itself. Only the outermost
    // dispatch closes the holes, when no loop is still walking the list.
    ++dispatchDepth_;
    // Handlers added by a handler start with the next event.
    const size_t count = handlers_.size();
    // Walks by index because a handler that adds another can make the vector reallocate. The list
    // does not shrink during a dispatch, so count stays in range.
    for (size_t i = 0; i < count; ++i) {
        WindowEventHandler* h = handlers_[i];
        if (h && h->Wants(event.type) && h->HandleEvent(*this, event)) break;
    }
    if (--dispatchDepth_ == 0 && handlersRemovedWhileDispatching_) {
        handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), nullptr), handlers_.end());
        handlersRemovedWhileDispatching_ = false;
    }
}

int AppWindow::PumpEvents() {
    // Brings the window system's events into SDL's queue; SDL_PeepEvents looks only at what is
    // already there.
    SDL_PumpEvents();
    // Only what is queued now: a handler that pushes events cannot keep this loop running.
    const int waiting = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
    int taken = 0;
    SDL_Event event;
    // The queue can run dry before the count is reached, when a handler pumps events itself, so
    // the result of each take is checked too.
    while (taken < waiting && SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 1) {
        ++taken;
        Dispatch(event);
    }
    // Added after the loop, so a handler that reads EventsTaken does not yet see the events of the
    // pump it runs in.
    eventsTaken_ += static_cast<uint64_t>(taken);
    return taken;
}

uint32_t AppWindow::GetWindowId() const {
    return SDL_GetWindowID(window_);
}

std::string AppWindow::VideoDriver() const {
    return CurrentVideoDriver();
}

bool AppWindow::IsHeadless() const {
    return VideoDriver() == kOffscreenVideoDriver;
}

}  // namespace zr::platform
