// Input as SDL delivers it: keyboard, mouse, wheel, window and text events put into SDL's event
// queue (SDL_PushEvent), where the window that reads the queue finds them at its next pump. Events
// go without a window id, which the engine's window and input device take for their own window.
#pragma once

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdint>

namespace zr::test {

inline void Push(SDL_Event& e) {
    ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
}

inline void PushKey(SDL_Scancode scancode, bool down, bool repeat = false) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.repeat = repeat ? 1 : 0;
    e.key.keysym.scancode = scancode;
    e.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    Push(e);
}

inline void PushMouseButton(uint8_t button, bool down, int x, int y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.clicks = 1;
    e.button.x = x;
    e.button.y = y;
    Push(e);
}

inline void PushMotion(int x, int y, int dx, int dy) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    e.motion.xrel = dx;
    e.motion.yrel = dy;
    Push(e);
}

// The pointer of a window whose game holds it (SDL's relative mouse mode, SDL_SetRelativeMouseMode):
// there SDL reports only how far the hand moved the mouse. Each motion event carries the movement
// (xrel, yrel) and SDL's own place of the pointer, moved by it and kept inside the window (from 0
// to the size less 1); a button event carries that place. Where SDL's place starts is SDL's affair:
// a test that needs to know it moves the pointer far into a corner first, where SDL stops it.
class HeldPointer {
public:
    HeldPointer(int width, int height) : width_(width), height_(height), x_(width / 2), y_(height / 2) {}

    // The window's size changed (SDL keeps its place inside the new size from the next move on).
    void SetWindowSize(int width, int height) {
        width_ = width;
        height_ = height;
    }
    // One movement of the mouse by (dx, dy) window pixels.
    void Move(int dx, int dy) {
        x_ = Clamp(x_ + dx, width_);
        y_ = Clamp(y_ + dy, height_);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.x = x_;
        e.motion.y = y_;
        e.motion.xrel = dx;
        e.motion.yrel = dy;
        Push(e);
    }
    // The pointer to the window pixel as a hand moves a held one: far up and left into the corner,
    // then on to the point in four moves.
    void MoveTo(int x, int y) {
        Move(-4 * width_, -4 * height_);
        const int tx = Clamp(x, width_), ty = Clamp(y, height_);
        for (int i = 1; i <= 4; ++i)
            Move(tx * i / 4 - tx * (i - 1) / 4, ty * i / 4 - ty * (i - 1) / 4);
    }
    void Button(uint8_t button, bool down) { PushMouseButton(button, down, x_, y_); }
    int X() const { return x_; }
    int Y() const { return y_; }

private:
    static int Clamp(int v, int size) { return v < 0 ? 0 : (v > size - 1 ? size - 1 : v); }
    int width_, height_;
    int x_, y_;
};

inline void PushWheel(int notches, bool flipped = false) {
    SDL_Event e{};
    e.type = SDL_MOUSEWHEEL;
    e.wheel.y = notches;
    e.wheel.preciseY = static_cast<float>(notches);
    e.wheel.direction = flipped ? SDL_MOUSEWHEEL_FLIPPED : SDL_MOUSEWHEEL_NORMAL;
    Push(e);
}

inline void PushWindowEvent(uint8_t what, uint32_t windowId) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    e.window.windowID = windowId;
    Push(e);
}

inline void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof e.text.text);
    Push(e);
}

}  // namespace zr::test
