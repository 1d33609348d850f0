// What an explosion asks of the world's effects: the animated sprite and the sound of its kind at
// a place, and where the sprite goes while it plays. A rendering world answers through its
// WorldEffects (world/effects); a world without video has none, and its explosions end at once.
#pragma once

#include <cstdint>

#include "core/math/vector.h"

namespace zr {

class ExplosionEffects {
public:
    // A started explosion: the handle that places its sprite (0: nothing was started) and how long
    // its animation lasts, in seconds.
    struct Started {
        uint32_t handle = 0;
        float duration = 0.0f;
    };

    virtual ~ExplosionEffects() = default;

    // Starts a sprite of the kind (its size from the kind's) at the position and plays one of the
    // kind's sounds there. An unknown kind plays kind 0.
    virtual Started StartExplosion(int32_t kind, const Vector3& position) = 0;
    // Moves a started sprite; a handle whose animation has ended is ignored.
    virtual void PlaceExplosion(uint32_t handle, const Vector3& position) = 0;
};

}  // namespace zr
