// The application window: the program's one top-level window, over the platform window (SDL with
// its GL context).
//
// It handles no messages itself. Each pump takes SDL's waiting events through the platform
// window's handler list; the window's own handler (registered first, and never taking an event)
// turns them into the engine's window messages for the registered WindowMessageHandlers:
//   close request            -> kMsgClose
//   moved                    -> kMsgMove  (lParam: left | top << 16; the rectangle is updated first)
//   resized                  -> kMsgSize  (lParam: width | height << 16, the client size)
//   typed text               -> kMsgChar, one per UTF-16 unit (wParam: the unit)
//   Backspace pressed        -> kMsgChar 8
//   Return, Escape pressed   -> kMsgKeyDown with kVkReturn, kVkEscape (kMsgKeyUp when released)
//   focus gained, lost       -> kMsgFocus, kMsgKillFocus
// A click on the window while another window has the keyboard gives it the keyboard (and raises it),
// with or without a window manager; an exposure is kept for TakeExposed.
// Everything runs on the main thread.
#pragma once

#include <memory>
#include <mutex>
#include <utility>

#include "core/base/strings.h"
#include "core/window/window.h"

namespace zr {

namespace platform {
class AppWindow;
}

class zrWindow : public WindowBase {
public:
    // A new window, hidden until Show: full screen at the client size, or a window with that client
    // rectangle (the caller centres it). Null, logged, when no window can be made.
    static std::unique_ptr<zrWindow> Create(WStringView title, const WindowRect& client, bool fullScreen);
    ~zrWindow() override;

    void CenterOnDesktop(int32_t width, int32_t height) override;
    void Show() override;
    void PumpMessages() override;
    bool IsForeground() const override { return foreground_; }
    // Whether the window system asked for the picture again since the last call (a window over it
    // went away): a game that stands still draws its picture once more, or what lay over it stays.
    bool TakeExposed() { return std::exchange(exposed_, false); }
    platform::AppWindow* GetPlatformWindow() override { return window_.get(); }

    // Another message loop on this thread (an editor) wraps its own dispatching in these, so that
    // the window's events reach the handlers then too.
    void BeginExternalDispatch();
    void EndExternalDispatch();

    // The window rectangle read back from the platform window.
    void UpdateRect();

    // How many zrWindows live.
    static int32_t Count();

private:
    class Translator;
    zrWindow() = default;

    std::unique_ptr<platform::AppWindow> window_;
    std::unique_ptr<Translator> translator_;
    std::recursive_mutex lock_;
    bool foreground_ = true;
    bool exposed_ = false;
};

// The size of the desktop the window opens on. False when there is no display at all.
bool GetDesktopSize(int32_t* width, int32_t* height);

}  // namespace zr
