/*
 * Keeps one process-wide bindings pointer, not owned here, and a hold flag that hides it from
 * vehicles but not from GetControlBindings.
 */
#include "vehicles/control_bindings.h"

namespace zr {

namespace {
ControlBindings* g_bindings = nullptr;
bool g_held = false;
}  // namespace

void SetControlBindings(ControlBindings* bindings) { g_bindings = bindings; }

ControlBindings* GetControlBindings() { return g_bindings; }

void HoldVehicleControls(bool held) {
    g_held = held;
}

ControlBindings* VehicleControlBindings() {
    return g_held ? nullptr : g_bindings;
}

}  // namespace zr
