/*
 * Keeps the application's window and turns SDL's events for it into engine window messages.
 * Creation makes a hidden platform window, places it on the desktop and registers an event handler
 * with it. From then on a pump hands SDL's events to that handler, which brings the window's own
 * state (rectangle, focus, exposure) up to date before it dispatches the matching message. One
 * recursive lock is shared by showing, pumping and external dispatching, and an atomic count
 * tracks the living windows. The desktop size query stands apart: it starts and releases SDL's
 * video itself, so it needs no window.
 */
#include "platform/window/zr_window.h"

#include <atomic>

#include "core/base/log.h"
#include "platform/window/app_window.h"
#include "platform/window/video_driver.h"

namespace zr {

namespace {

// Raised in Create once the platform window exists and lowered in the destructor, so a failed
// creation leaves it alone.
std::atomic<int32_t> g_windowCount{0};

// The low 16 bits hold x, the next 16 hold y: (640, 480) gives 0x01E00280. The unsigned casts and
// masks keep a negative x from spilling into y: (-1, 2) gives 0x0002FFFF, so a reader has to
// sign-extend each half to get negative positions back.
intptr_t PackPoint(int32_t x, int32_t y) {
    return static_cast<intptr_t>((static_cast<uint32_t>(x) & 0xFFFF) | (static_cast<uint32_t>(y) & 0xFFFF)
                                                                           << 16);
}

// UTF-8 text to UTF-16 units (a damaged sequence becomes U+FFFD).
std::vector<char16_t> Utf16Units(const char* text) {
    // The text must be non-null and end in a zero byte, which is the only stop.
    std::vector<char16_t> out;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    while (*s) {
        // The lead byte tells how many continuation bytes follow (extra) and leaves its own
        // payload bits in c.
        uint32_t c = *s;
        int extra = 0;
        if (c < 0x80) {
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            c &= 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            c &= 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            c &= 0x07;
            extra = 3;
        } else {
            // A stray continuation byte or an impossible lead costs one U+FFFD and one byte, then
            // decoding goes on.
            out.push_back(0xFFFD);
            ++s;
            continue;
        }
        ++s;
        bool ok = true;
        for (int i = 0; i < extra; ++i) {
            // The byte that breaks a sequence is not consumed, so it is read again as a lead: E2
            // 82 41 gives U+FFFD and then 'A'. The closing zero fails this test too, which keeps a
            // cut-off sequence from running past the end of the text.
            if ((*s & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            c = c << 6 | (*s & 0x3F);
            ++s;
        }
        if (!ok || c > 0x10FFFF) {
            out.push_back(0xFFFD);
        } else if (c >= 0x10000) {
            // Units above U+FFFF become a surrogate pair: U+1F600 leaves 0xF600, whose upper bits
            // give 0xD83D and whose lower ten give 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

}  // namespace

// Turns SDL events into the engine's window messages; never takes an event, so the input device
// and the other handlers still see them.
class zrWindow::Translator : public platform::WindowEventHandler {
public:
    // The list names the SDL event types this handler asks for; a new case in HandleEvent needs
    // its type added here as well.
    explicit Translator(zrWindow& window)
        : WindowEventHandler({SDL_QUIT, SDL_WINDOWEVENT, SDL_TEXTINPUT, SDL_KEYDOWN, SDL_KEYUP, SDL_MOUSEBUTTONDOWN}),
          window_(window) {}

    bool HandleEvent(platform::AppWindow& w, const SDL_Event& e) override {
        switch (e.type) {
            case SDL_QUIT:
                window_.Dispatch(kMsgClose, 0, 0, nullptr);
                break;
            case SDL_WINDOWEVENT:
                // SDL's queue is shared by all windows of the program, so events of another window
                // are dropped here.
                if (e.window.windowID != w.GetWindowId()) break;
                switch (e.window.event) {
                    case SDL_WINDOWEVENT_CLOSE:
                        window_.Dispatch(kMsgClose, 0, 0, nullptr);
                        break;
                    case SDL_WINDOWEVENT_MOVED:
                        // The rectangle is refreshed first, so that a message handler asking for
                        // it during kMsgMove sees the new place.
                        window_.UpdateRect();
                        window_.Dispatch(kMsgMove, 0, PackPoint(e.window.data1, e.window.data2), nullptr);
                        break;
                    // SDL sends SIZE_CHANGED for changes made by the program as well as by the
                    // user, while its RESIZED event covers only outside changes.
                    case SDL_WINDOWEVENT_SIZE_CHANGED:
                        window_.UpdateRect();
                        window_.Dispatch(kMsgSize, 0, PackPoint(e.window.data1, e.window.data2), nullptr);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_GAINED:
                        // Set before the dispatch, so IsForeground already agrees with the
                        // message.
                        window_.foreground_ = true;
                        window_.Dispatch(kMsgFocus, 0, 0, nullptr);
                        break;
                    case SDL_WINDOWEVENT_FOCUS_LOST:
                        window_.foreground_ = false;
                        window_.Dispatch(kMsgKillFocus, 0, 0, nullptr);
                        break;
                    case SDL_WINDOWEVENT_EXPOSED:
                        // No message goes out; the flag stays up until TakeExposed reads and
                        // clears it, and several exposures in between count as one.
                        window_.exposed_ = true;
                        break;
                    default:
                        break;
                }
                break;
            case SDL_MOUSEBUTTONDOWN:
                // A click on the window gives it the keyboard. A window manager does so itself; without
                // one the focus stays where it was (another program's window) and the game never
                // hears its keys.
                if (e.button.windowID == w.GetWindowId() && !window_.foreground_ && w.GetSdlWindow()) {
                    // foreground_ is left alone here: it changes when SDL reports FOCUS_GAINED.
                    SDL_RaiseWindow(w.GetSdlWindow());
                    SDL_SetWindowInputFocus(w.GetSdlWindow());
                }
                break;
            case SDL_TEXTINPUT:
                // A character outside the basic plane arrives as two kMsgChar messages, high
                // surrogate first.
                for (char16_t unit : Utf16Units(e.text.text))
                    window_.Dispatch(kMsgChar, unit, 1, nullptr);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP: {
                const bool down = e.type == SDL_KEYDOWN;
                const SDL_Keycode k = e.key.keysym.sym;
                // Both Enter keys give the same code. SDL's auto-repeat arrives as further
                // SDL_KEYDOWN events and is passed on, so a held Backspace keeps sending character
                // 8. Keys not named here produce no message.
                if (k == SDLK_RETURN || k == SDLK_KP_ENTER)
                    window_.Dispatch(down ? kMsgKeyDown : kMsgKeyUp, kVkReturn, 0, nullptr);
                else if (k == SDLK_ESCAPE)
                    window_.Dispatch(down ? kMsgKeyDown : kMsgKeyUp, kVkEscape, 0, nullptr);
                else if (k == SDLK_BACKSPACE && down)
                    window_.Dispatch(kMsgChar, 8, 1, nullptr);  // text input has no backspace
                break;
            }
            default:
                break;
        }
        return false;
    }

private:
    // Not owned: the window owns this handler through translator_.
    zrWindow& window_;
};

std::unique_ptr<zrWindow> zrWindow::Create(WStringView title, const WindowRect& client, bool fullScreen) {
    platform::WindowSettings s;
    s.title = WString(title);
    s.width = client.Width();
    s.height = client.Height();
    s.fullScreen = fullScreen;
    s.vsync = true;
    // Hidden so that the placing below happens before the user sees the window.
    s.visible = false;
    std::string error;
    std::unique_ptr<platform::AppWindow> pw = platform::AppWindow::Create(s, &error);
    if (!pw) {
        LogMessage("zrWindow: cannot create the window: %s", WidenString(error));
        return nullptr;
    }
    if (g_windowCount.fetch_add(1) == 0) LogDebug("zrWindow: Windowing system inited");
    // The constructor is private, so std::make_unique cannot reach it.
    std::unique_ptr<zrWindow> w(new zrWindow);
    w->window_ = std::move(pw);
    w->fullScreen_ = fullScreen;
    if (!fullScreen) {
        // The client rectangle as asked: its place on the desktop.
        SDL_SetWindowPosition(w->window_->GetSdlWindow(), client.left, client.top);
    }
    // The handler keeps a reference to the zrWindow object, which stays at its heap address when
    // the unique_ptr is moved to the caller.
    w->translator_ = std::make_unique<Translator>(*w);
    w->window_->AddEventHandler(w->translator_.get());
    w->UpdateRect();
    return w;
}

zrWindow::~zrWindow() {
    // The handler goes while the platform window it was added to still exists, and the count drops
    // last, so Count includes this window until its platform window is gone.
    translator_.reset();
    window_.reset();
    g_windowCount.fetch_sub(1);
}

int32_t zrWindow::Count() {
    return g_windowCount.load();
}

void zrWindow::UpdateRect() {
    const platform::WindowRect c = window_->GetClientRect();
    const platform::WindowRect f = window_->GetFrameRect();
    // The outer rectangle; the insets lead from it back to the client area.
    rect_ = WindowRect{f.left, f.top, f.right, f.bottom};
    // Per edge, client minus frame: a frame (100, 100, 756, 619) around a client area (108, 131,
    // 748, 611) gives (8, 31, -8, -8). Adding these to rect_ yields the client area again.
    insets_ = WindowRect{c.left - f.left, c.top - f.top, c.right - f.right, c.bottom - f.bottom};
}

void zrWindow::CenterOnDesktop(int32_t width, int32_t height) {
    window_->CenterOnDesktop(width, height);
    // Read back at once instead of waiting for the moved event of a later pump.
    UpdateRect();
}

void zrWindow::Show() {
    std::lock_guard<std::recursive_mutex> l(lock_);
    window_->Show();
}

void zrWindow::PumpMessages() {
    // Message handlers run inside this call with the lock held; because it is recursive, they may
    // call Show or PumpMessages on the same thread without deadlock.
    std::lock_guard<std::recursive_mutex> l(lock_);
    window_->PumpEvents();
}

void zrWindow::BeginExternalDispatch() {
    // Stays locked until EndExternalDispatch, which must be called once for every Begin and on the
    // same thread. Meanwhile Show and PumpMessages block on other threads.
    lock_.lock();
}

void zrWindow::EndExternalDispatch() {
    lock_.unlock();
}

bool GetDesktopSize(int32_t* width, int32_t* height) {
    std::string error;
    // The start is counted, so a window already open keeps its video running. After a failed start
    // there is nothing to release; after a good one the release comes before either return.
    if (!platform::AcquireSdlVideo(&error)) return false;
    SDL_DisplayMode mode{};
    const bool ok = SDL_GetDesktopDisplayMode(0, &mode) == 0 && mode.w > 0 && mode.h > 0;
    platform::ReleaseSdlVideo();
    // On failure the outputs are left untouched; on success a null pointer simply skips that
    // value.
    if (!ok) return false;
    if (width) *width = mode.w;
    if (height) *height = mode.h;
    return true;
}

}  // namespace zr
