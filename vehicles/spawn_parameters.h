// What a mission's spawner node hands the entity it makes: the type to look up by name, the hit
// points and where the entity starts. Helicopters, airplanes, ships and characters are built from
// it; the entity reads it during its construction only.
#pragma once

#include <cstdint>

#include "core/base/strings.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

struct EntitySpawnParameters {
    WString typeName;         // helicopter, airplane or ship type, or character description
    int32_t reserved = 0;     // kept by the helicopter spawner's record; read by nothing
    float hitPoints = 0.0f;
    float maxHitPoints = 0.0f;
    Vector3 position;
    Quaternion rotation;      // identity
};

}  // namespace zr
