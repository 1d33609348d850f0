#include "vehicles/control_bindings.h"

namespace zr {

namespace {
ControlBindings* g_bindings = nullptr;
}

void SetControlBindings(ControlBindings* bindings) { g_bindings = bindings; }

ControlBindings* GetControlBindings() { return g_bindings; }

}  // namespace zr
