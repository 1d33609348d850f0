/*
 * Turns buffered button, mouse and joystick input into state that callers poll through one integer
 * code space. The Queue methods and SetJoystickAxis store input as it arrives; Update then moves
 * it into held flags, event lists, motion and axes, which the query methods read until the next
 * Update. A device's last pressed code and the time since that press drive the repeat queries.
 * Typed text takes another path: OnChar edits the newest registered target at once, without
 * waiting for Update. The base class adds key names and axis directions on top of the virtual
 * queries.
 */
#include "devices/input/input_manager.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/format.h"

namespace zr {

namespace {

// There is no upper bound here, so whether the stick exists must be checked separately, as
// DeviceOf does.
bool IsJoystickCode(int32_t code) {
    return code >= kJoystickFirst;
}

// The object is static, so GetJoystick can hand out a reference to it for an index out of range.
const JoystickState& ZeroJoystick() {
    static const JoystickState zero;
    return zero;
}

}  // namespace

// ---- InputManager ------------------------------------------------------------------------------

InputManager::InputManager() {
    // emplace leaves an existing key alone, so table order matters: of two names that differ just
    // in case, the first one supplies the code.
    const KeyNameEntry* table = KeyNameTable();
    for (int32_t i = 0; i < KeyNameTableSize(); ++i)
        namesToCodes_.emplace(MakeWideString(table[i].name), table[i].code);
    for (int32_t i = 0; i < KeyNameTableSize(); ++i)
        codesToNames_.emplace(table[i].code, MakeWideString(table[i].name));
}

int32_t InputManager::FindKeyCode(WStringView name) const {
    auto it = namesToCodes_.find(name);
    return it == namesToCodes_.end() ? kKeyNone : it->second;
}

WString InputManager::GetKeyName(int32_t code) {
    if (code < 0) return Text(32768);
    if (code <= kKeyboardLast) {
        WString name = KeyboardKeyName(code);
        // The platform's own name wins; the generic text followed by the raw code is the fallback.
        if (!name.empty()) return name;
        return FormatString("%s %d", Text(32769), code);
    }
    // Mouse codes map to consecutive text keys, so the language table must list them in code
    // order.
    if (code < kJoystickFirst) return Text(code + 32515);
    int32_t s = (code - kJoystickFirst) / kJoystickStride;
    int32_t k = (code - kJoystickFirst) % kJoystickStride;
    // Sticks and buttons are numbered from 1 for display: code kJoystickFirst + kJoystickStride +
    // 4 gives s = 1 and k = 4, shown as stick 2, button 5.
    if (k <= 127) return FormatString("%s%d %s %d", Text(32784), s + 1, Text(32791), k + 1);
    // k 128 .. 133 reads the text keys 32785 .. 32790.
    if (k <= 133) return FormatString("%s%d %s", Text(32784), s + 1, Text(k + 32657));
    return FormatString("%s%d %s", Text(32784), s + 1, Text(k + 32653));
}

float InputManager::GetAxisDirection(int32_t code) {
    if (code < kJoystickFirst) return 0.0f;
    int32_t s = (code - kJoystickFirst) / kJoystickStride;
    int32_t k = (code - kJoystickFirst) % kJoystickStride - kJoystickButtons;
    // After the subtraction a negative k is a button code, which has no axis.
    if (k < 0 || s >= GetJoystickCount()) return 0.0f;
    float v = GetJoystick(s).axes[k / 2];
    // Two codes share an axis, the even one for its negative half. With k = 3 the axis is axes[1]
    // in the positive direction: a value of 0.4 gives 0.4, and -0.4 gives 0.
    return k % 2 == 0 ? std::max(0.0f, -v) : std::max(0.0f, v);
}

// ---- BufferedInputDevice -----------------------------------------------------------------------

BufferedInputDevice::BufferedInputDevice() : held_(kJoystickFirst, 0) {}

void BufferedInputDevice::Init(WindowBase*, bool) {}

BufferedInputDevice::DeviceState* BufferedInputDevice::DeviceOf(int32_t code) {
    if (code < 0) return nullptr;
    if (code <= kKeyboardLast) return &keyboard_;
    if (code < kMouseButtonFirst + kMouseButtonCount) return &mouse_;
    // Mouse directions have no event list; WasPressed answers them from motion_ before it gets
    // here.
    if (code < kJoystickFirst) return nullptr;
    size_t s = static_cast<size_t>((code - kJoystickFirst) / kJoystickStride);
    return s < joysticks_.size() ? &joysticks_[s].device : nullptr;
}

void BufferedInputDevice::QueueButton(int32_t code, bool down) {
    // Codes outside every device (mouse directions, axis directions, missing sticks) are dropped.
    if (code < 0 || (code >= kMouseLeft && code < kJoystickFirst)) return;
    if (IsJoystickCode(code)) {
        int32_t k = (code - kJoystickFirst) % kJoystickStride;
        if (k >= kJoystickButtons || !DeviceOf(code)) return;
    }
    pending_.push_back(Event{code, down});
}

// Movement adds up between updates: dx of 3 and then 4 reaches the next update as 7.
void BufferedInputDevice::QueueMouseMotion(float dx, float dy, float wheel) {
    pendingMotion_.x += dx;
    pendingMotion_.y += dy;
    pendingMotion_.wheel += wheel;
}

void BufferedInputDevice::Update(float dt) {
    // The keyboard, then the mouse, then each joystick in list order.
    UpdateKeyboard(dt);
    UpdateMouse(dt);
    UpdateJoysticks(dt);
    // The queue must survive until the three reads are done, because ApplyPending skips the codes
    // of other devices without removing them.
    pending_.clear();
}

void BufferedInputDevice::UpdateKeyboard(float dt) {
    keyboard_.events.clear();
    // Time advances before the events are applied, so a press in this update resets it to 0 and dt
    // is not counted as time held.
    keyboard_.time += dt;
    ApplyPending(0, kKeyboardLast);
}

void BufferedInputDevice::UpdateMouse(float dt) {
    mouse_.events.clear();
    mouse_.time += dt;
    ApplyPending(kMouseButtonFirst, kMouseButtonFirst + kMouseButtonCount - 1);
    motion_ = pendingMotion_;
    // Motion is relative, so the sum starts again from zero; without this the cursor would keep
    // drifting.
    pendingMotion_ = MouseMotion();
    PlaceCursor();
}

void BufferedInputDevice::UpdateJoysticks(float dt) {
    for (Joystick& j : joysticks_) {
        j.device.events.clear();
        j.device.time += dt;
        // pendingAxes is kept, unlike mouse motion: an axis is a position and holds its value
        // until SetJoystickAxis changes it.
        std::copy(std::begin(j.pendingAxes), std::end(j.pendingAxes), std::begin(j.state.axes));
    }
    ApplyPending(kJoystickFirst, std::numeric_limits<int32_t>::max());
}

// Events apply in arrival order. A press and release within one update leave IsDown false, yet
// WasPressed and WasReleased both report true, so a quick tap is not lost.
void BufferedInputDevice::ApplyPending(int32_t first, int32_t last) {
    for (const Event& e : pending_) {
        if (e.code < first || e.code > last) continue;
        DeviceState* d = DeviceOf(e.code);
        if (!d) continue;
        d->events.push_back(e);
        if (IsJoystickCode(e.code)) {
            size_t s = static_cast<size_t>((e.code - kJoystickFirst) / kJoystickStride);
            joysticks_[s].state.buttons[(e.code - kJoystickFirst) % kJoystickStride] = e.down ? 1 : 0;
        } else {
            // held_ has kJoystickFirst entries, so a non-joystick code that passed DeviceOf is a
            // valid index.
            held_[static_cast<size_t>(e.code)] = e.down ? 1 : 0;
        }
        if (e.down) {
            // Only the first press of an update becomes the last input (its time is 0 after it).
            if (d->time != 0.0f) {
                d->last = e.code;
                d->time = 0.0f;
            }
        } else if (e.code == d->last) {
            d->last = kKeyNone;
        }
    }
}

void BufferedInputDevice::PlaceCursor() {
    cursor_.x = static_cast<int32_t>(cursor_.x + motion_.x);
    cursor_.y = static_cast<int32_t>(cursor_.y + motion_.y);
    ClampCursor(cursorWidth_, cursorHeight_);
}

// Bounds of 800 by 600 allow 0 .. 799 and 0 .. 599. The inner max keeps the upper limit from
// dropping below 0, since std::clamp needs low <= high.
void BufferedInputDevice::ClampCursor(int32_t width, int32_t height) {
    cursor_.x = std::clamp(cursor_.x, 0, std::max(0, width - 1));
    cursor_.y = std::clamp(cursor_.y, 0, std::max(0, height - 1));
}

void BufferedInputDevice::DropPendingMouseButtons() {
    pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                  [](const Event& e) {
                                      return e.code >= kMouseButtonFirst &&
                                             e.code < kMouseButtonFirst + kMouseButtonCount;
                                  }),
                   pending_.end());
}

// Held flags change without a release event, so WasReleased does not report these buttons. Queued
// presses would still apply later unless DropPendingMouseButtons removes them.
void BufferedInputDevice::ReleaseMouseButtons() {
    std::fill(held_.begin() + kMouseButtonFirst, held_.begin() + kMouseButtonFirst + kMouseButtonCount, 0);
    mouse_.last = kKeyNone;
}

bool BufferedInputDevice::WasReleased(int32_t code) {
    DeviceState* d = DeviceOf(code);
    if (!d) return false;
    for (const Event& e : d->events)
        if (e.code == code && !e.down) return true;
    return false;
}

bool BufferedInputDevice::WasPressed(int32_t code) {
    // Mouse directions count as pressed by the sign of the last update's motion: x = -3 presses
    // kMouseLeft and not kMouseRight, and no motion presses neither. Codes must keep alternating
    // negative and positive from kMouseLeft for the parity test to work.
    if (code >= kMouseLeft && code <= kMouseWheelDown) {
        float m = code <= kMouseRight ? motion_.x : code <= kMouseDown ? motion_.y : motion_.wheel;
        float v = std::clamp(5.0f * m, -1.0f, 1.0f);
        bool negative = (code - kMouseLeft) % 2 == 0;
        return negative ? v < 0.0f : v > 0.0f;
    }
    DeviceState* d = DeviceOf(code);
    if (!d) return false;
    for (const Event& e : d->events)
        if (e.code == code && e.down) return true;
    return false;
}

bool BufferedInputDevice::IsDown(int32_t code) {
    if (code < 0) return false;
    if (code < kMouseLeft) return held_[static_cast<size_t>(code)] != 0;
    // Mouse directions have no held state, so the repeat queries report them just through
    // WasPressed.
    if (code < kJoystickFirst) return false;
    size_t s = static_cast<size_t>((code - kJoystickFirst) / kJoystickStride);
    int32_t k = (code - kJoystickFirst) % kJoystickStride;
    if (s >= joysticks_.size() || k >= kJoystickButtons) return false;
    return joysticks_[s].state.buttons[k] != 0;
}

bool BufferedInputDevice::IsPressedOrHeld(int32_t code, float delay) {
    if (WasPressed(code)) return true;
    if (!IsDown(code)) return false;
    DeviceState* d = DeviceOf(code);
    // last holds a single code per device, so a newer recorded press on the same device ends the
    // hold of the earlier key. Past the delay this stays true on each update, with no interval
    // between reports.
    return d && d->last == code && d->time > 0.0f && d->time >= delay;
}

// Unlike the other queries this one changes state: a reported repeat rewinds the device's time, so
// a second call for the same code in the same update usually returns false.
bool BufferedInputDevice::IsPressedRepeat(int32_t code, float delay, float interval) {
    if (WasPressed(code)) return true;
    // A delay that is not a number would leave the device's time not a number for good.
    if (std::isnan(delay)) return false;
    if (!IsDown(code)) return false;
    DeviceState* d = DeviceOf(code);
    if (!d || d->last != code || !(d->time > 0.0f) || d->time < delay) return false;
    float rest = d->time - delay;
    if (rest == 0.0f) return true;
    // The negated comparison also turns away an interval that is not a number, before it can reach
    // fmod.
    if (rest < interval || !(interval > 0.0f)) return false;
    // The held time past the delay, reduced by whole intervals. (A loop of subtractions never
    // ends once the interval is too small to change the remainder.)
    d->time = delay + std::fmod(rest, interval);
    return true;
}

void BufferedInputDevice::AddTextListener(TextInput* target) {
    if (!target) return;
    // Taking the target out first keeps it listed once, and adding it again moves it to the front.
    // The list does not own targets, so one must be removed before it is destroyed.
    RemoveTextListener(target);
    textListeners_.insert(textListeners_.begin(), target);
}

void BufferedInputDevice::RemoveTextListener(TextInput* target) {
    EraseFirstPointer(textListeners_, target);
}

void BufferedInputDevice::OnChar(char16_t c) {
    if (textListeners_.empty()) return;
    TextInput* t = textListeners_.front();
    // The owner can change text or caret between characters, so the caret is brought back into
    // range before it is used as an index.
    t->caret = std::clamp(t->caret, 0, static_cast<int32_t>(t->text.size()));
    if (t->selected) {
        t->selected = false;
        t->text.clear();
        t->caret = 0;
        // Clearing the selection was the whole effect of Backspace; going on would treat it as a
        // second deletion.
        if (c == 8) return;
    }
    if (c == 8) {
        if (!t->text.empty() && t->caret > 0) {
            t->text.erase(static_cast<size_t>(t->caret - 1), 1);
            --t->caret;
        }
        return;
    }
    // Typing x into abc with the caret at 1 gives axbc and caret 2.
    t->text.insert(static_cast<size_t>(t->caret), 1, c);
    ++t->caret;
}

// The position is stored unclamped; PlaceCursor brings it into the bounds at the next mouse read.
void BufferedInputDevice::SetCursorPosition(int32_t x, int32_t y) {
    cursor_.x = x;
    cursor_.y = y;
    cursorInside_ = true;
}

int32_t BufferedInputDevice::AddJoystick(WStringView name, int32_t productHash, int32_t instanceHash) {
    if (joysticks_.size() >= static_cast<size_t>(kMaxJoysticks)) return -1;
    Joystick j;
    j.name = WString(name);
    j.productHash = productHash;
    j.instanceHash = instanceHash;
    // Growing the vector can move its elements, so a reference obtained earlier from GetJoystick
    // must not be kept across this call.
    joysticks_.push_back(j);
    return static_cast<int32_t>(joysticks_.size() - 1);
}

void BufferedInputDevice::SetJoystickAxis(int32_t joystick, int32_t axis, float value) {
    if (joystick < 0 || joystick >= GetJoystickCount() || axis < 0 || axis >= 8) return;
    joysticks_[static_cast<size_t>(joystick)].pendingAxes[axis] = std::clamp(value, -1.0f, 1.0f);
}

// Axes, the current event lists and the queue are left as they are, so no release edges appear and
// events already queued still apply at the next update.
void BufferedInputDevice::ReleaseAll() {
    std::fill(held_.begin(), held_.end(), 0);
    for (Joystick& j : joysticks_) {
        std::fill(std::begin(j.state.buttons), std::end(j.state.buttons), 0);
        j.device.last = kKeyNone;
    }
    keyboard_.last = mouse_.last = kKeyNone;
}

// Callers get an object that does nothing instead of null, so they can use the effect without a
// check.
std::unique_ptr<ForceFeedbackEffect> BufferedInputDevice::CreateEffect(int32_t, WStringView) {
    return std::make_unique<NullForceFeedbackEffect>();
}

bool BufferedInputDevice::GetJoystickInfo(int32_t joystick, WString* name, int32_t* productHash,
                                          int32_t* instanceHash) {
    if (joystick < 0 || joystick >= GetJoystickCount()) return false;
    const Joystick& j = joysticks_[static_cast<size_t>(joystick)];
    // Each output may be null when the caller does not want it; on a false return none is written.
    if (name) *name = j.name;
    if (productHash) *productHash = j.productHash;
    if (instanceHash) *instanceHash = j.instanceHash;
    return true;
}

const JoystickState& BufferedInputDevice::GetJoystick(int32_t joystick) {
    if (joystick < 0 || joystick >= GetJoystickCount()) return ZeroJoystick();
    return joysticks_[static_cast<size_t>(joystick)].state;
}

float BufferedInputDevice::GetJoystickAxis(int32_t joystick, int32_t index) {
    if (joystick < 0 || joystick >= GetJoystickCount() || index < 0 || index > 4) return 0.0f;
    // Index 0 .. 4 covers the two sliders and the three rotations, axes[3] .. axes[7]. X, Y and Z
    // are read through GetJoystick.
    return joysticks_[static_cast<size_t>(joystick)].state.axes[3 + index];
}

}  // namespace zr
