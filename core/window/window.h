// The application window as the engine sees it: a message pump and a list of handlers for the
// messages other parts want (closing, moving, sizing, typed characters, keys).
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/threads.h"

namespace zr {

namespace platform {
class AppWindow;
}

class WindowBase;

// Message numbers of the window's events.
enum WindowMessage : uint32_t {
    kMsgMove = 0x0003,
    kMsgSize = 0x0005,
    kMsgClose = 0x0010,
    kMsgKeyDown = 0x0100,
    kMsgKeyUp = 0x0101,
    kMsgChar = 0x0102,
    kMsgFocus = 0x0007,
    kMsgKillFocus = 0x0008,
};

// Virtual key values that handlers of kMsgKeyDown compare against.
enum VirtualKey : uint32_t { kVkReturn = 13, kVkEscape = 27 };

class WindowMessageHandler {
public:
    explicit WindowMessageHandler(std::vector<uint32_t> messages) : messages_(std::move(messages)) {}
    virtual ~WindowMessageHandler() = default;
    bool Wants(uint32_t message) const {
        for (uint32_t m : messages_)
            if (m == message) return true;
        return false;
    }
    virtual intptr_t Handle(WindowBase& window, uint32_t message, uintptr_t wParam, intptr_t lParam) = 0;

private:
    std::vector<uint32_t> messages_;
};

struct WindowRect {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
};

class WindowBase {
public:
    virtual ~WindowBase() = default;
    virtual void CenterOnDesktop(int32_t width, int32_t height) = 0;
    virtual void Show() = 0;
    // Dispatches every waiting message to the handlers; never waits.
    virtual void PumpMessages() = 0;
    // Whether the window has the input focus (the engine throttles when it does not).
    virtual bool IsForeground() const { return true; }
    // The platform window behind it (the input device and the movie player read its raw events);
    // null for windows that have none.
    virtual platform::AppWindow* GetPlatformWindow() { return nullptr; }

    bool IsFullScreen() const { return fullScreen_; }
    const WindowRect& GetRect() const { return rect_; }
    void SetRect(const WindowRect& r) { rect_ = r; }
    WindowRect ClientRect() const {
        return WindowRect{rect_.left + insets_.left, rect_.top + insets_.top, rect_.right + insets_.right,
                          rect_.bottom + insets_.bottom};
    }

    // The handlers every window serves, in registration order.
    static void AddHandler(WindowMessageHandler* handler);
    static void RemoveHandler(WindowMessageHandler* handler);
    // Offers a message to the handlers; true with the result when one took it.
    bool Dispatch(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);

protected:
    WindowRect rect_;
    WindowRect insets_;
    bool fullScreen_ = false;
};

}  // namespace zr
