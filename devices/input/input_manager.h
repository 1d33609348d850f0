// The input device: keyboard, mouse and joysticks through one code space (core/engine/key_codes.h), with edge
// and state queries, key repeat, key names, text input, cursor, joysticks and force feedback.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/strings.h"
#include "core/engine/key_codes.h"

namespace zr {

class WindowBase;

// A text-entry target that widgets register: typed characters go to the newest one.
struct TextInput {
    WString text;
    int32_t caret = 0;
    // The whole text is selected: the next character replaces it, Backspace clears it.
    bool selected = false;
};

struct JoystickState {
    float axes[8] = {};         // X, Y, Z, slider 0, slider 1, X rotation, Y rotation, Z rotation; -1 .. 1
    uint8_t buttons[128] = {};  // 1 while held
};

struct MouseMotion {
    float x = 0, y = 0, wheel = 0;  // wheel positive toward the user
};

struct CursorPosition {
    int32_t x = 0, y = 0;
};

struct CursorScale {
    float x = 1, y = 1;
};

// A force-feedback effect loaded for one joystick. Without a device or an effect file it holds
// nothing and every operation does nothing.
class ForceFeedbackEffect {
public:
    virtual ~ForceFeedbackEffect() = default;
    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetMagnitude(float value, bool apply) = 0;
    virtual void SetGain(float value, bool apply) = 0;
};

class NullForceFeedbackEffect : public ForceFeedbackEffect {
public:
    void Start() override {}
    void Stop() override {}
    void SetMagnitude(float, bool) override {}
    void SetGain(float, bool) override {}
};

class InputManager {
public:
    // Looks a language text up by its numeric key (the engine's language table).
    using TextLookup = std::function<WString(int32_t key)>;

    InputManager();
    virtual ~InputManager() = default;
    InputManager(const InputManager&) = delete;
    InputManager& operator=(const InputManager&) = delete;

    virtual void Init(WindowBase* window, bool fullScreen) = 0;
    virtual void Update(float dt) = 0;
    virtual bool WasReleased(int32_t code) = 0;
    virtual bool IsDown(int32_t code) = 0;
    virtual bool WasPressed(int32_t code) = 0;
    virtual bool IsPressedRepeat(int32_t code, float delay, float interval) = 0;
    virtual bool IsPressedOrHeld(int32_t code, float delay) = 0;
    virtual WString GetKeyName(int32_t code);
    virtual void AddTextListener(TextInput* target) = 0;
    virtual void RemoveTextListener(TextInput* target) = 0;
    virtual MouseMotion GetMouseMotion() = 0;
    virtual CursorPosition GetCursorPosition() = 0;
    virtual CursorScale GetCursorScale() = 0;
    virtual void SetCursorPosition(int32_t x, int32_t y) = 0;
    virtual int32_t GetJoystickCount() = 0;
    virtual std::unique_ptr<ForceFeedbackEffect> CreateEffect(int32_t joystick, WStringView file) = 0;
    virtual bool GetJoystickInfo(int32_t joystick, WString* name, int32_t* productHash,
                                 int32_t* instanceHash) = 0;
    virtual const JoystickState& GetJoystick(int32_t joystick) = 0;
    virtual float GetJoystickAxis(int32_t joystick, int32_t index) = 0;

    // A typed character from the window (every character but tab, line ends, Escape, '`' and '~').
    virtual void OnChar(char16_t c) {}

    // The display name the platform gives a keyboard key; empty when it has none.
    virtual WString KeyboardKeyName(int32_t code) { return WString(); }

    void SetTextLookup(TextLookup lookup) { textLookup_ = std::move(lookup); }
    bool CursorInside() const { return cursorInside_; }

    // The key-name table both ways. Names compare without regard to case; where two names share a
    // code, the reverse map keeps the first.
    const std::map<WString, int32_t, LessNoCase>& NamesToCodes() const { return namesToCodes_; }
    const std::map<int32_t, WString>& CodesToNames() const { return codesToNames_; }
    // The code of a name, or kKeyNone.
    int32_t FindKeyCode(WStringView name) const;

    // How far a joystick axis is turned in the direction of an axis-direction code (k 128 .. 143):
    // 0 .. 1, 0 for every other code and for joysticks that do not exist.
    float GetAxisDirection(int32_t code);

protected:
    WString Text(int32_t key) const { return textLookup_ ? textLookup_(key) : WString(); }

    bool cursorInside_ = true;

private:
    std::map<WString, int32_t, LessNoCase> namesToCodes_;
    std::map<int32_t, WString> codesToNames_;
    TextLookup textLookup_;
};

// The state logic of an input device fed with buffered events: held states, the edges of the
// last update, the input pressed last on each device with its time, mouse motion and cursor,
// joystick states, and typed text. Platform devices feed it from their event streams; tests feed
// it directly.
class BufferedInputDevice : public InputManager {
public:
    BufferedInputDevice();

    void Init(WindowBase* window, bool fullScreen) override;
    void Update(float dt) override;
    bool WasReleased(int32_t code) override;
    bool IsDown(int32_t code) override;
    bool WasPressed(int32_t code) override;
    bool IsPressedRepeat(int32_t code, float delay, float interval) override;
    bool IsPressedOrHeld(int32_t code, float delay) override;
    void AddTextListener(TextInput* target) override;
    void RemoveTextListener(TextInput* target) override;
    MouseMotion GetMouseMotion() override { return motion_; }
    CursorPosition GetCursorPosition() override { return cursor_; }
    CursorScale GetCursorScale() override { return cursorScale_; }
    void SetCursorPosition(int32_t x, int32_t y) override;
    int32_t GetJoystickCount() override { return static_cast<int32_t>(joysticks_.size()); }
    std::unique_ptr<ForceFeedbackEffect> CreateEffect(int32_t joystick, WStringView file) override;
    bool GetJoystickInfo(int32_t joystick, WString* name, int32_t* productHash,
                         int32_t* instanceHash) override;
    const JoystickState& GetJoystick(int32_t joystick) override;
    float GetJoystickAxis(int32_t joystick, int32_t index) override;

    // ---- feeding ------------------------------------------------------------------------------
    // A key, mouse-button or joystick-button event for the next update.
    void QueueButton(int32_t code, bool down);
    // Relative mouse movement and wheel (positive toward the user) for the next update.
    void QueueMouseMotion(float dx, float dy, float wheel);
    // A typed character, delivered at once to the newest text target (backspace removes).
    void OnChar(char16_t c) override;
    // Joysticks: add one, set an axis (-1 .. 1) for the next update.
    int32_t AddJoystick(WStringView name, int32_t productHash, int32_t instanceHash);
    void SetJoystickAxis(int32_t joystick, int32_t axis, float value);
    void SetCursorBounds(int32_t width, int32_t height) {
        cursorWidth_ = width;
        cursorHeight_ = height;
    }
    // Drops every held state (focus lost).
    void ReleaseAll();

    const std::vector<TextInput*>& TextListeners() const { return textListeners_; }

protected:
    // The three reads of an update, in the order Update runs them; each takes its own device's
    // events from the queue (Update empties the queue afterwards).
    void UpdateKeyboard(float dt);
    void UpdateMouse(float dt);
    void UpdateJoysticks(float dt);
    // Places the cursor after the mouse read: moved by the motion and kept inside the bounds.
    virtual void PlaceCursor();
    void ClampCursor(int32_t width, int32_t height);
    // Forgets the queued mouse-button events; lets go of every mouse button.
    void DropPendingMouseButtons();
    void ReleaseMouseButtons();

    struct Event {
        int32_t code;
        bool down;
    };
    // One device of the code space: the keyboard, the mouse buttons or one joystick.
    struct DeviceState {
        std::vector<Event> events;  // of the last update
        int32_t last = kKeyNone;    // code pressed last
        float time = 0.0f;          // seconds since the last recorded press
    };
    struct Joystick {
        WString name;
        int32_t productHash = 0;
        int32_t instanceHash = 0;
        JoystickState state;
        float pendingAxes[8] = {};
        DeviceState device;
    };

    // The device a code belongs to (null for codes of no device).
    DeviceState* DeviceOf(int32_t code);
    // Applies the queued events whose codes lie in first .. last.
    void ApplyPending(int32_t first, int32_t last);

    std::vector<uint8_t> held_;  // keyboard and mouse buttons: codes 0 .. 262
    DeviceState keyboard_;
    DeviceState mouse_;
    std::vector<Joystick> joysticks_;
    std::vector<Event> pending_;
    MouseMotion pendingMotion_;
    MouseMotion motion_;
    CursorPosition cursor_;
    CursorScale cursorScale_;
    int32_t cursorWidth_ = 800;
    int32_t cursorHeight_ = 600;
    std::vector<TextInput*> textListeners_;  // newest first
};

// The engine's input device for this platform (SDL): start-up hands it to the engine, which owns it.
InputManager* CreateInputDevice();

// An input device driven entirely by the caller (tests, headless runs).
class ScriptedInputDevice : public BufferedInputDevice {
public:
    void Press(int32_t code) { QueueButton(code, true); }
    void Release(int32_t code) { QueueButton(code, false); }
};

}  // namespace zr
