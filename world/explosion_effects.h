// What an explosion hands to the world's effects: the particle effect of its explosion type, shown
// where it happens and following the entity it is attached to, and the type's sound. The effects
// system installs its ExplosionEffects at start-up; until one is installed a stand-in logs, once,
// that explosions are not shown, and every explosion ends at once.
#pragma once

#include <cstdint>

#include "core/math/vector.h"

namespace zr {

class ExplosionEffects {
public:
    virtual ~ExplosionEffects() = default;
    // Starts a random effect of the explosion type at the position (scaled by scale) with its
    // sound. Answers a handle for the calls below and sets duration to the effect's seconds; 0
    // when the type has no effects (the explosion then ends at once).
    virtual int32_t Start(int32_t type, const Vector3& position, float scale, float* duration) = 0;
    // The effect moves with its explosion (drawn at the position).
    virtual void Move(int32_t handle, const Vector3& position) = 0;
    // The explosion is over: the effect goes back to its group.
    virtual void End(int32_t handle) = 0;
};

// The installed effects, else the stand-in (never null).
ExplosionEffects& GetExplosionEffects();
// Installs effects (null: the stand-in again); the caller keeps ownership.
void SetExplosionEffects(ExplosionEffects* effects);

}  // namespace zr
