// The driver of a traffic car: it follows the traffic network from node to node, choosing a random
// neighbour at each node, probes the road ahead with a sphere (braking for a second when the probe
// touches a car) and writes the car's throttle, brake, steering and gear directly. It creates its
// own player.
#pragma once

#include "vehicles/driver.h"
#include "world/physics/physics_object.h"

namespace zr {

class zrCar;
class zrCarNet;

class zrTrafficDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrTrafficDriver, zrDriver)
public:
    explicit zrTrafficDriver(WorldGame* game);
    ~zrTrafficDriver() override;

    // Takes the network and the segment from start to next, registers the driver (a new id for 0),
    // links it to its player and puts the probe into the physics world.
    void Setup(const zrCarNet* net, const RoadNode* start, const RoadNode* next, uint32_t seed, int32_t id);
    void OnStuck() override;
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnCollision(void* payload, int32_t size);
    zrCar* GetCar() const;

    uint32_t seed = 0;
    const zrCarNet* carNet = nullptr;
    const RoadNode* prevNode = nullptr;
    const RoadNode* nextNode = nullptr;
    float slowTime = 0.0f;
    float holdTime = 0.0f;
    float dampTime = 0.0f;
    float collisionTime = 0.0f;
    PhysicsSphere probeSphere{10.0f};
    Vector3 target;
    float maxSpeed = 138.88889f;
    float throttleScale = 1.0f;

private:
    bool probeInWorld_ = false;
};

}  // namespace zr
