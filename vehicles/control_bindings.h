// The player's input bindings as vehicles read them. The front-end owns the bindings (one per
// configuration name such as "ForwardKey", each with two bound input codes) and implements this
// interface; a vehicle asks the current one by name on each input step. Without bindings a vehicle
// reads neutral controls.
#pragma once

#include <cstdint>

#include "core/base/strings.h"

namespace zr {

class ControlBindings {
public:
    virtual ~ControlBindings() = default;

    // The analog value of the named binding: the sum of its two bound codes' values (0 unbound).
    virtual float GetValue(WStringView name) const = 0;
    // Either bound code is held (value at least 0.05).
    virtual bool IsActive(WStringView name) const = 0;
    // Either bound code went down since the last input update.
    virtual bool WasPressed(WStringView name) const = 0;
    // The input-type option of the selected input device: 0 "Digital", else the analog type.
    virtual int32_t GetInputType() const = 0;
    // The name of the selected input device (its per-device settings are named after it).
    virtual WString GetDeviceName() const { return WString(); }

    // Raw input codes (keyboard scan codes below 255, mouse buttons 255 to 257) and the mouse
    // movement of the frame, for weapon selection and firing.
    virtual bool IsCodeHeld(int32_t code) const { return false; }
    virtual bool WasCodePressed(int32_t code) const { return false; }
    // The code went up since the last input update.
    virtual bool WasCodeReleased(int32_t code) const { return false; }
    virtual void GetMouseMovement(float* x, float* y) const {
        *x = 0.0f;
        *y = 0.0f;
    }
    // The mouse cursor in screen pixels, and moving it there (the system cursor too).
    virtual void GetCursor(int32_t* x, int32_t* y) const {
        *x = 0;
        *y = 0;
    }
    virtual void SetCursor(int32_t x, int32_t y) {}
};

// The bindings vehicles read (null: none). Set by the front-end on the thread that steps games.
void SetControlBindings(ControlBindings* bindings);
ControlBindings* GetControlBindings();

// While the free camera of a debugging run flies, the keys and the mouse are the camera's: the
// player's vehicle reads neutral controls. Set by the game on the thread that steps it.
void HoldVehicleControls(bool held);
// The bindings a vehicle drives by: the current ones, null while the controls are held.
ControlBindings* VehicleControlBindings();

}  // namespace zr
