// The engine's input code space: every key, mouse button, mouse direction and joystick input is one
// integer, so a binding or a vehicle control can hold any of them.
#pragma once

#include <cstdint>
#include <utility>

namespace zr {

constexpr int32_t kKeyNone = -1;
constexpr int32_t kKeyboardLast = 254;      // 0 .. 254: keyboard scan codes
constexpr int32_t kMouseButtonFirst = 255;  // 255 .. 262: mouse buttons 0 .. 7
constexpr int32_t kMouseButtonCount = 8;
constexpr int32_t kMouseLeft = 263;       // x decreasing
constexpr int32_t kMouseRight = 264;      // x increasing
constexpr int32_t kMouseUp = 265;         // y decreasing
constexpr int32_t kMouseDown = 266;       // y increasing
constexpr int32_t kMouseWheelUp = 267;    // wheel turned away from the user
constexpr int32_t kMouseWheelDown = 268;  // wheel turned toward the user
constexpr int32_t kJoystickFirst = 269;   // 269 + 144 * stick + k
constexpr int32_t kJoystickStride = 144;
constexpr int32_t kJoystickButtons = 128;        // k 0 .. 127 buttons
constexpr int32_t kJoystickAxisDirections = 16;  // k 128 .. 143: two per axis, negative first
constexpr int32_t kMaxJoysticks = 8;

// Keyboard codes the engine itself uses.
constexpr int32_t kKeyEscape = 1;
constexpr int32_t kKeyTilde = 41;

inline constexpr int32_t JoystickButtonCode(int32_t stick, int32_t button) {
    return kJoystickFirst + kJoystickStride * stick + button;
}
inline constexpr int32_t JoystickAxisCode(int32_t stick, int32_t axis, bool positive) {
    return kJoystickFirst + kJoystickStride * stick + kJoystickButtons + axis * 2 + (positive ? 1 : 0);
}

struct KeyNameEntry {
    const char* name;
    int32_t code;
};

// The key names in table order ("ZRK_ESCAPE" ... "ZRK_MOUSEAXISEND"), KeyNameTableSize of them.
const KeyNameEntry* KeyNameTable();
int32_t KeyNameTableSize();

}  // namespace zr
