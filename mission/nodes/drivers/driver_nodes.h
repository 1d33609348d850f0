// The driver creation nodes: zrCreateAIDriver gives the cars of its car nodes a mission AI driver
// (or, with Follow Path, a road-following traffic driver), zrCreateHumanDriver makes the local
// player drive them, zrDestroyAIDriver takes the drivers out of the cars of its targets, and
// zrCreateCharacterAI is an inert placeholder (the mission loader cannot make it).
#pragma once

#include <cstdint>
#include <vector>

#include "core/engine/subsystem.h"
#include "mission/nodes/trigger.h"
#include "net/allow_list.h"

namespace zr {

class FollowCamera;
class WorldGame;

class zrCreateAIDriver : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateAIDriver, zrTrigger)
public:
    zrCreateAIDriver();
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnCollisionCull(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> drivenCars;
    std::vector<int32_t> carNodes;
    std::vector<int32_t> targetNodes;
    uint8_t followPath = 0;
    WString firstPathNode;
    int32_t weaponLevel = 0;
    uint8_t spawnNearTarget = 0;
    uint8_t respawnNearTarget = 0;
    uint8_t spawnRockets = 0;
    uint8_t hornOn = 0;
    uint8_t lightsOn = 0;
    uint8_t nonAggressive = 0;
    uint8_t allowWeaponControl = 1;
    uint8_t allowBoostControl = 1;
    uint8_t crushTraffic = 0;
    float maxVelocity = 1000000.0f;
    float maxAcceleration = 1.0f;
    WString driverModel;
    float priority = 0.5f;
};

class zrCreateHumanDriver : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateHumanDriver, zrTrigger)
public:
    zrCreateHumanDriver();
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t createdDriver = 0;
    std::vector<int32_t> carNodes;
};

class zrDestroyAIDriver : public zrTrigger {
    ZR_ENTITY_CLASS(zrDestroyAIDriver, zrTrigger)
public:
    zrDestroyAIDriver();
    void OnTriggerMessage(void* payload, int32_t size);
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    uint8_t keepCar = 0;
};

class zrCreateCharacterAI : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateCharacterAI, zrTrigger)
public:
    zrCreateCharacterAI();
    void OnTriggerMessage() {}
};

// The rows of the create-car and traffic messages a server sends its clients (none goes the other way).
NetMessageRows DriverNodeNetMessages();

// Gives the node class registry the factories of the create-car, driver and traffic nodes (once)
// and makes the world's visibility the traffic's source.
void ProvideDriverNodes();

// The program's subsystem: the factories are given before the script runs (after the missions'
// own subsystem has filled the registry).
class DriverNodesSubsystem : public Subsystem {
public:
    const char* Name() const override { return "driver nodes"; }
    void Prepare(zrEngine&, ApplicationSettings&) override { ProvideDriverNodes(); }
};

}  // namespace zr
