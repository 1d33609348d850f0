// The zrOrientation message: any entity is asked for its placement with it. Header-only, so that the
// math library itself does not depend on the identifier code; users link zr_core_objects.
#pragma once

#include <type_traits>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/identifiers.h"

namespace zr {

namespace msg {
inline TypeId zrOrientation{"zrOrientation"};
}  // namespace msg

// Payload of zrOrientation. The answering entity fills position and rotation; some classes fill
// extra with a point or direction of their own.
struct zrOrientation {
    Vector3 position;
    Quaternion rotation;
    Vector3 extra;

    // Makes sure the message identifier is registered.
    zrOrientation() { msg::zrOrientation.Hash(); }
};

static_assert(sizeof(zrOrientation) == 40, "zrOrientation is position, rotation and extra");
static_assert(std::is_trivially_copyable_v<zrOrientation>);

}  // namespace zr
