// What the world's objects read and write of a car. The car class derives from WorldCar; the world
// finds it on the owner of any physics geometry that carries kCarCategoryBit (body and wheels).
#pragma once

#include <cstdint>

#include "core/base/cached_cast.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {

class PhysicsObject;

// Category bit of every physics geometry of a car.
constexpr uint32_t kCarCategoryBit = 0x200;

// The points a car shows for a moment after it scored.
struct CarScorePopup {
    int32_t points = 0;
    float colour[4] = {0, 0, 0, 0};
    float age = 0.0f;
};

class WorldCar {
public:
    virtual ~WorldCar() = default;

    // The position and linear velocity of the car's physics body.
    virtual Vector3 GetPosition() const = 0;
    virtual Vector3 GetLinearVelocity() const = 0;
    // Starts a respawn countdown of 2 seconds unless one is already running; when it runs out the
    // car's update puts it back on the road network.
    virtual void RequestRespawn() = 0;
    // The physics geometry of wheel 0 to 3.
    virtual PhysicsObject* GetWheelGeometry(int32_t wheel) const = 0;

    // Set for traffic cars by the traffic spawner; the water and the speed cameras ignore them.
    uint8_t trafficFlag = 0;
    // Set by the water at each contact with a car that is not a traffic car; the car clears it
    // when it enters the scene and when its respawn countdown runs out.
    uint8_t inWater = 0;
    // One per wheel; the car clears them itself at every step, contact surfaces set them.
    uint8_t wheelOnSurface[4] = {0, 0, 0, 0};
    // Grip values a contact surface writes.
    float surfaceSticky = 0.0f;
    float surfaceSlip = 0.0f;
    float surfaceSlippery = 0.0f;
    float surfaceSteerScale = 0.0f;
    CarScorePopup scorePopup;
    int32_t flashCount = 0;
    float flashNoticeTime = 0.0f;
    int32_t destroyedCameras = 0;
    float cameraDestroyedNoticeTime = 0.0f;
};

// The car behind an entity, or null when the entity is not a car (asked for every triangle a car's
// wheel or body touches, hence the cast that remembers the last class).
inline WorldCar* AsWorldCar(Entity* entity) { return CachedDynamicCast<WorldCar>(entity); }

}  // namespace zr
