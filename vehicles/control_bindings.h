// The player's input bindings as the vehicles and mission nodes read them: each binding is found by
// its configuration name ("ForwardKey", "NextTrackKey", "GearKeys[0]", ...). The front-end owns the
// bindings and implements this interface; until it sets one, nothing is bound (no value, nothing
// held or pressed) and the input type is 0.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/strings.h"

namespace zr {

class ControlBindings {
public:
    virtual ~ControlBindings() = default;

    // The analog value of the binding: the sum of its bound codes' values (0 when unbound).
    virtual float GetValue(WStringView control) const = 0;
    // True while either bound code is held (value at least 0.05).
    virtual bool IsHeld(WStringView control) const = 0;
    // True when either bound code went down since the last input update.
    virtual bool WasPressed(WStringView control) const = 0;
    // The value index of the selected input device's input-type option (0 "Digital").
    virtual int32_t GetInputType() const { return 0; }
};

namespace detail {
inline std::atomic<ControlBindings*>& CurrentControlBindingsSlot() {
    static std::atomic<ControlBindings*> slot{nullptr};
    return slot;
}
}  // namespace detail

// The program's bindings, or null while none are set. Not owned.
inline ControlBindings* CurrentControlBindings() {
    return detail::CurrentControlBindingsSlot().load();
}
inline void SetCurrentControlBindings(ControlBindings* bindings) {
    detail::CurrentControlBindingsSlot().store(bindings);
}

}  // namespace zr
