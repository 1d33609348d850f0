// Players and the driver base.
//
// A zrPlayer stands for whoever sits in a vehicle: it knows the vehicles it may drive and the one
// it drives now (currentVehicle), passes questions about position, target, geometry, camera and
// respawn on to that vehicle, and tells its listeners when that vehicle is killed. The player holds
// the id of its driver; a car holds its player's id, so car and driver find each other.
//
// zrDriver is the base of every driver class (human, race, AI, ghost, remote, traffic). It reaches
// its vehicle through its player (GetVehicle), keeps the enabled flag that a car reads every step
// (a car whose driver is disabled stands frozen) and the aim data weapons and HUD read. It keeps
// its player by id (PlayerLink): a player destroyed elsewhere (a mission node removes it) leaves the
// driver without a vehicle.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {

class EntityRegistry;
struct RoadNode;
class WorldGame;
class zrEntityCamera;

class zrPlayer : public Entity {
public:
    // Type operations written out: a message passed on to the vehicle answers what the vehicle
    // answered.
    static const TypeId& ClassTypeId();
    static MessageMap& ClassMessageMap();
    WString GetTypeName() const override { return ClassTypeId().Name(); }
    int32_t GetTypeId() const override { return ClassTypeId().Hash(); }
    bool IsA(int32_t typeId) const override { return typeId == ClassTypeId().Hash(); }
    bool HandlesMessage(int32_t messageId) override { return ClassMessageMap().Handles(messageId); }
    int32_t HandleMessage(int32_t messageId, void* payload, int32_t size, int32_t flag) override;

    zrPlayer();

    // Removes the player from its registry (deleted there); without one it is deleted at once.
    virtual void Destroy();

    // The current vehicle's position and rotation (zero and identity without a vehicle).
    Vector3 GetPosition();
    Quaternion GetRotation();
    // The message part of the current vehicle, or null.
    Entity* GetVehicleEntity() const;

    std::vector<int32_t> listenerIds;
    std::vector<int32_t> vehicleIds;
    int32_t currentVehicle = 0;
    int32_t driverId = 0;

private:
    // Hands the message to the current vehicle; 0 when there is none.
    int32_t PassOn(int32_t messageId, void* payload, int32_t size);
    void OnAddEntityListener(void* payload, int32_t size);
    void OnDelEntityListener(void* payload, int32_t size);
    void OnEntityKilled(void* payload, int32_t size);
    void OnGameReset();
};

// A driver's player: the player's id in the registry it was registered in, looked up at each use
// (null once the player is gone). Set from a registered player; an unregistered one links nothing.
// Reads like a pointer to the player.
class PlayerLink {
public:
    PlayerLink() = default;
    PlayerLink(zrPlayer* player) { Set(player); }  // NOLINT: assigned like the pointer it stands for
    PlayerLink& operator=(zrPlayer* player) {
        Set(player);
        return *this;
    }
    zrPlayer* Get() const;
    operator zrPlayer*() const { return Get(); }  // NOLINT
    zrPlayer* operator->() const { return Get(); }
    // The player's id (0: none), whether it is still registered or not.
    int32_t GetId() const { return id_; }

private:
    void Set(zrPlayer* player);

    EntityRegistry* registry_ = nullptr;
    int32_t id_ = 0;
};

class zrDriver : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrDriver)
public:
    explicit zrDriver(WorldGame* game = nullptr);

    // Removes the driver from its registry (deleted there), or deletes it at once.
    virtual void Destroy();
    // The driver's car was put back on the road next to the node. Does nothing here.
    virtual void OnCarRespawned(const RoadNode* node, const Vector3& vector) {}
    virtual void Enable() { enabled = 1; }
    virtual void Disable() { enabled = 0; }
    // Called by a car on every contact of its chassis with another vehicle.
    virtual void OnStuck() {}

    // Stores the player and writes this driver's id into it; returns the player.
    zrPlayer* SetPlayer(zrPlayer* p);
    // The message part of the player's current vehicle, or null.
    Entity* GetVehicle() const;
    bool IsEnabled() const { return enabled != 0; }
    WorldGame* GetGame() const { return game; }

    WorldGame* game = nullptr;
    PlayerLink player;
    zrEntityCamera* camera = nullptr;
    Vector3 aimOrigin;
    Vector3 aimDirection;
    int32_t targetId = 0;
    int32_t lastTargetId = 0;
    uint8_t humanControlled = 0;
    uint8_t enabled = 1;

private:
    void OnGameReset() { Destroy(); }
};

}  // namespace zr
