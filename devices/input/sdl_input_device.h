// The engine's input device over SDL: keyboard, mouse, joysticks and their force feedback.
//
// Input arrives as SDL events through the application window, the one reader of SDL's event queue:
// Init registers a handler with the window's platform window, and the handler turns each event
// into the buffered state of BufferedInputDevice, which Update applies once per frame. The device
// keeps its own held states from those events and never asks SDL for its keyboard or mouse state.
// The handler only looks: every event goes on to the window's other handlers as well.
//
// Keyboard: SDL scancodes become the engine's keyboard codes through sdl_scancodes.h; SDL's own
// key repeats are ignored (IsPressedRepeat does repeat). Keys without a code are dropped.
//
// Mouse: SDL's left, right, middle, X1 and X2 buttons are buttons 0 to 4, further buttons 5 to 7.
// Motion is relative: x grows to the right, y downward; the wheel counts 120 per notch, positive
// toward the user. The cursor is kept in back-buffer pixels: windowed, the cursor's place in the
// client area divided by the cursor scale (client size / back-buffer size, the back buffer being
// the engine's video device's, or the client area without one), windowed and in full screen alike:
// the cursor follows the system's pointer wherever it is (a tablet's or a remote desktop's too).
// Windowed, a press whose place lies outside the client area is dropped, and an update that finds
// the cursor outside forgets that update's mouse-button events and lets go of every button; in full
// screen the cursor is always inside.
//
// Joysticks: every joystick SDL knows at Init, in SDL's order, and those plugged in later,
// appended. Indices stay put: an unplugged joystick keeps its place, reads as idle, and is filled
// again by the next joystick of the same product. SDL's axes 0 to 7 are X, Y, Z, slider 0,
// slider 1, X rotation, Y rotation and Z rotation, scaled to -1 .. 1. SDL's buttons keep their
// numbers. Each hat becomes four buttons after the joystick's own buttons: hat h's up, right,
// down and left are buttons B + 4h, B + 4h + 1, B + 4h + 2 and B + 4h + 3, where B is the number
// of SDL buttons (a diagonal holds two of them); buttons past 127 are left out.
// The product hash is HashBuffer (seed 0) over SDL's 16 GUID bytes; the instance hash that over the
// joystick's identity text: its GUID with its serial number, else its device path, else its
// place among the open joysticks of its product.
//
// Focus: losing the window's input focus lets go of every key and button, and keys, buttons and
// mouse motion are ignored until the focus comes back; joystick axes keep following the sticks.
//
// Text: Init starts SDL's text input. Typed characters reach OnChar through the engine's window
// messages, not through this device's handler.
#pragma once

#include <SDL.h>

#include <functional>
#include <memory>
#include <vector>

#include "devices/input/force_feedback.h"
#include "devices/input/input_manager.h"

namespace zr {

namespace platform {
class AppWindow;
}

class SdlInputDevice : public BufferedInputDevice {
public:
    // Opens the force-feedback motors of a joystick; null when it has none.
    using HapticOpener = std::function<std::shared_ptr<HapticDevice>(SDL_Joystick*)>;
    static constexpr int32_t kWheelNotch = 120;

    SdlInputDevice();
    ~SdlInputDevice() override;

    void Init(WindowBase* window, bool fullScreen) override;
    // The window went from full screen to a window or back: in a window only the mouse over it is
    // the game's.
    void SetFullScreen(bool fullScreen);
    // Held, the window keeps the pointer (hidden) while it has the keyboard, and every movement of
    // the mouse is a motion of the game's, wherever the pointer would have gone; let go, the pointer
    // is the desktop's again.
    void HoldPointer(bool held);
    // Closes the joysticks, leaves SDL's joystick and haptic subsystems and forgets the window.
    void Shutdown();
    bool IsInitialised() const { return initialised_; }

    void Update(float dt) override;
    void SetCursorPosition(int32_t x, int32_t y) override;
    std::unique_ptr<ForceFeedbackEffect> CreateEffect(int32_t joystick, WStringView file) override;
    WString KeyboardKeyName(int32_t code) override;

    // Replaces how joysticks' motors are opened (from the next joystick opened on).
    void SetHapticOpener(HapticOpener opener) { hapticOpener_ = std::move(opener); }
    bool IsJoystickConnected(int32_t joystick) const;
    // The SDL button that hat 0's first direction takes on that joystick; -1 without one.
    int32_t HatButtonBase(int32_t joystick) const;

private:
    class Handler;
    struct Stick {
        SDL_Joystick* joystick = nullptr;  // null while unplugged
        SDL_JoystickID instance = -1;
        SDL_JoystickGUID guid{};
        int32_t buttonCount = 0;
        std::vector<uint8_t> hats;
        std::shared_ptr<HapticDevice> haptic;
    };

    void HandleEvent(const SDL_Event& event);
    void OnWindowEvent(const SDL_WindowEvent& event);
    void OnMouseButton(const SDL_MouseButtonEvent& event);
    void OpenJoystick(int deviceIndex);
    void CloseJoystick(SDL_JoystickID instance);
    void CloseStick(Stick& stick);
    int32_t StickOf(SDL_JoystickID instance) const;
    bool IsOurWindow(uint32_t windowId) const;
    void PlaceCursor() override;
    // The back buffer's size: the video device's, or the client area's without one.
    void BackBufferSize(int32_t* width, int32_t* height) const;

    std::unique_ptr<Handler> handler_;
    platform::AppWindow* appWindow_ = nullptr;
    bool initialised_ = false;
    bool fullScreen_ = false;
    bool focused_ = true;
    bool mouseInWindow_ = true;
    bool joystickSubsystem_ = false;
    bool hapticSubsystem_ = false;
    bool startedTextInput_ = false;
    // The cursor's place in the client area, from the mouse events.
    int32_t mouseX_ = 0, mouseY_ = 0;
    // Where the frame's top left corner lies in the client area (bars around a frame of another shape).
    int32_t cursorOffsetX_ = 0, cursorOffsetY_ = 0;
    // A cursor move this device asked for: the motion event it causes is not the player's.
    bool warpPending_ = false;
    int32_t warpX_ = 0, warpY_ = 0;
    int32_t warpUpdates_ = 0;
    std::vector<Stick> sticks_;  // parallel to the joysticks of BufferedInputDevice
    HapticOpener hapticOpener_;
};

}  // namespace zr
