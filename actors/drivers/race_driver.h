// The computer opponent of a race. It plans a route over the race network to the goal nodes of its
// next checkpoint, steers at a point of the current route segment, sets throttle, brake, handbrake,
// boost and gear and sends them to its car as zrCarInput records, exactly as a human's input
// reaches a car. A sensor box ahead of the car reports slower things in the way, which it steers
// around; a stuck car reverses and replans, and after 20 s without progress asks to respawn.
#pragma once

#include <memory>
#include <vector>

#include "actors/roads/road_path_search.h"
#include "vehicles/driver.h"
#include "vehicles/vehicle_messages.h"
#include "world/physics/physics_object.h"

namespace zr {

class zrCar;
class zrCarNet;
struct ContactPayload;

class zrRaceDriver : public zrDriver {
    ZR_ENTITY_CLASS(zrRaceDriver, zrDriver)
public:
    struct Contact {
        const PhysicsObject* other = nullptr;
        Vector3 point;
    };

    explicit zrRaceDriver(WorldGame* game);
    ~zrRaceDriver() override;

    // Links the driver to the network and the player's car, registers it (a new id for 0), takes
    // the car's checkpoints, chooses the one most nearly ahead, plans the first route and sets the
    // start delay and the strength from the car's AI skill.
    void Setup(zrCarNet* net, int32_t id);
    void OnStuck() override;

    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnAddTarget(void* payload, int32_t size);
    virtual void OnDelTarget(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);

    // Plans the route to the checkpoint's goal nodes from the node after the current one (from the
    // node nearest to the car when there is no route).
    void PlanRoute(int32_t checkpointId);
    void ResetRoute();
    zrCar* GetCar() const;

    uint32_t seed = 0;
    std::vector<Contact> contacts;
    PhysicsBox sensorBox{Vector3(1.0f, 1.0f, 1.0f)};
    zrCarNet* carNet = nullptr;
    float slowTime = 0.0f;
    float reverseTime = 0.0f;
    float respawnTime = 0.0f;
    std::vector<int32_t> targets;
    float avoidSteer = 0.0f;
    float dampTime = 0.0f;
    float startDelay = 0.0f;
    // Seconds the car has spent off its route (more than 100 units from it and not closing in on
    // the current segment's end; 0 once back on it); past 5 s it is turned toward its target and,
    // stuck, put there.
    float offRouteTime = 0.0f;
    // The squared distance to the current segment's end at the last step (-1: none yet).
    float lastEndDistance2 = -1.0f;
    Vector3 target;
    std::vector<const RoadNode*> route;
    int32_t routeIndex = 0;
    float boostTime = 0.0f;
    float rampStart = 1.0f;
    float elapsedTime = 0.0f;
    float lookAheadScale = 1.0f;
    uint8_t replanFlag = 0;
    float rampTarget = 1.0f;
    RoadPathSearch search;

    // What the race's standings keep for a computer driver: the gap to the local player, its place,
    // whether a human just overtook it, and the pace (1 until difficulty levels set other factors).
    float gapToLocal = 0.0f;
    int32_t currentPlace = 0;
    float overtaken = 0.0f;
    float paceFactor = 1.0f;
    float paceTimer = 0.0f;
    float paceWhenTrailing = 1.0f;
    float paceWhenLeading = 1.0f;

private:
    Vector3 TargetPosition(int32_t id);
    bool sensorInWorld_ = false;
    // The look-ahead put aside while the car is off its route (-1: none put aside).
    float lookAheadOnRoute_ = -1.0f;
};

}  // namespace zr
