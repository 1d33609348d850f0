// The game's ray for line-of-sight tests: is a car seen from the camera, does anything of the world
// lie between two points. A cast meets the world's collision geometry and, when a target is set,
// that target, and keeps only the nearest contact. The ray is in no space: it meets things only
// through Cast.
//
//     ray->Set(origin, direction);
//     ray->target = carGeometry;        // or null for a plain occlusion test
//     bool seen = ray->Cast(nullptr, distance);
#pragma once

#include <atomic>

#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "world/physics/physics_object.h"

namespace zr {

class WorldGame;

constexpr float kViewRayLength = 50000.0f;
constexpr float kNoHit = 1e9f;

class zrViewRay : public PhysicsRay, public Entity {
    ZR_ENTITY_ROOT_CLASS(zrViewRay)
public:
    explicit zrViewRay(WorldGame* game);

    // Casts the ray over length against the world and then the target. With a target: true when
    // the target is the nearest contact; without: true when anything of the world lies within the
    // length. The first argument is not used.
    bool Cast(void* unused, float length);

    // zrCollisionCull: the ignored object is never met.
    void OnCollisionCull(void* payload);
    // zrContact: keeps the nearest contact.
    void OnContact(void* payload);

    PhysicsObject* hitObject = nullptr;
    Vector3 hitPosition;
    Vector3 hitNormal;
    float hitDistance = kNoHit;
    PhysicsObject* ignored = nullptr;
    PhysicsObject* target = nullptr;

    // The process-wide ray, set by the newest game.
    static std::atomic<zrViewRay*>& Current();

private:
    WorldGame* game_;
};

}  // namespace zr
