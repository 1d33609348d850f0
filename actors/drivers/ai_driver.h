// The mission's hostile computer driver: each step it picks the most important target it can see
// among the entities of its target nodes, steers at the target's last known position, writes the
// car's throttle, brake, steering and gear directly, points the car's turrets at the target and
// keeps the aim fields up to date for the weapons and the HUD.
#pragma once

#include <vector>

#include "vehicles/driver.h"

namespace zr {

class PhysicsObject;
class zrCar;

class zrAIDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrAIDriver, zrDriver)
public:
    explicit zrAIDriver(WorldGame* game);

    // Registers the driver (a new id for 0), links it to its player and the car to the player.
    void Setup(int32_t id);
    virtual void OnUpdate(void* payload, int32_t size);
    // Whether the target's object is the first thing on the line from origin to target (the
    // game's view ray); true without a view ray.
    virtual bool CanSee(const Vector3& origin, const Vector3& target, PhysicsObject* object);
    zrCar* GetCar() const;

    float slowTime = 0.0f;
    float reverseTime = 0.0f;
    float retargetTime = 0.0f;
    float weaponTime = 0.0f;
    Vector3 lastTargetPos;
    float maxVelocity = 694.4444f;
    float maxAcceleration = 1.0f;
    std::vector<int32_t> targetNodes;
    int32_t currentTarget = 0;
    uint8_t allowWeaponControl = 0;
    uint8_t allowBoostControl = 0;
    uint8_t respawnNearTarget = 0;
    uint8_t crushTraffic = 0;

private:
    void ChooseTarget(const Vector3& p);
};

}  // namespace zr
