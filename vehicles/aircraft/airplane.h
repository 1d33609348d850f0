// The fixed-wing aircraft of the missions. An airplane spawner builds it from a type name, its hit
// points and a place; its type (model, body box, cameras) comes from the airplane type list.
//
// It flies by its own kinematic model: a local velocity that follows the throttle and a rotation
// turned by pitch, roll and yaw rates. The player steers it with keys (zrAirplaneInput); once an AI
// controller has named a target (zrAITarget) an autopilot flies instead: it turns towards the
// target, keeps the wings level, pulls up when an obstacle lies ahead, breaks away to random
// evasion points and fires its guns and rockets when the target is in the line of fire. Its
// destruction spawns an explosion and tells its listeners; the wreck flies on (its autopilot fires
// no more).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/aircraft/aircraft_common.h"
#include "vehicles/spawn_parameters.h"
#include "vehicles/vehicle_messages.h"
#include "world/physics/physics_object.h"

namespace zr {

class MeshInstance;
class VehicleType;
class WorldGame;

constexpr uint32_t kAirplaneBodyCategory = 0x10004;
constexpr uint32_t kAirplaneBodyCollide = 1;
constexpr uint32_t kAirplaneRayCategory = 16;
constexpr uint32_t kAirplaneRayCollide = 1;
// Engine key codes of the yaw keys.
constexpr int32_t kKeyComma = 51;
constexpr int32_t kKeyPeriod = 52;

class zrAirplane : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrAirplane)
public:
    zrAirplane(WorldGame* game, const EntitySpawnParameters& spawn);
    zrAirplane(WorldGame* game, const EntitySpawnParameters& spawn, const VehicleType* type);
    ~zrAirplane() override;
    zrAirplane(const zrAirplane&) = delete;
    zrAirplane& operator=(const zrAirplane&) = delete;

    virtual void OnTarget() {}
    virtual void OnAITarget(void* payload, int32_t size);
    virtual void RemoveObjectFromOwner();
    virtual void OnRespawn(void* payload, int32_t size);
    virtual void OnHumanInput(void* payload, int32_t size);
    virtual void OnHumanRender() {}
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnCamOrientation(void* payload, int32_t size);
    virtual void OnCamModeOverride() {}
    virtual void OnCamMode(void* payload, int32_t size);
    virtual void OnCamEdit(void* payload, int32_t size);
    virtual void OnCamSave();
    virtual void OnAirplaneInput(void* payload, int32_t size);
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    virtual void OnDamage(void* payload, int32_t size);
    virtual void OnAddEntityListener(void* payload, int32_t size);
    virtual void OnDelEntityListener(void* payload, int32_t size);

    // The record the local input gives now.
    zrAirplaneInput ReadHumanInput() const;
    // One update step of dt seconds.
    void Step(float dt);

    Vector3 GetPosition() const { return bodyBox_.GetPosition(); }
    Quaternion GetRotation() const { return bodyBox_.GetOrientation(); }
    // The nose direction (minus the third row of the rotation).
    Vector3 NoseDirection() const;
    const VehicleType* GetType() const { return type_; }
    const std::vector<int32_t>& GetTurretIds() const { return turretIds_; }
    PhysicsBox& GetBodyBox() { return bodyBox_; }
    PhysicsRay& GetObstacleRay() { return obstacleRay_; }
    PhysicsRay& GetFireRay() { return fireRay_; }
    const KillListeners& GetKillListeners() const { return killListeners_; }
    int32_t GetExplosionCount() const { return explosions_; }
    MeshInstance* GetModel() const { return mesh_.get(); }

    zrAirplaneInput control;
    float smoothedPitch = 0.0f;
    float smoothedRoll = 0.0f;
    float smoothedYaw = 0.0f;
    uint8_t dead = 0;
    float obstacleTimer = 0.0f;
    uint8_t lineClear = 1;
    float evadeTimer = 0.0f;
    Vector3 evadePoint;
    Vector3 localVelocity;
    float health = 0.0f;
    float maxHealth = 0.0f;
    float rocketTimer = 0.0f;
    float aimTime = 0.0f;
    int32_t aiTarget = 0;
    int32_t aiMode = 0;

private:
    // Step 2: writes the autopilot's controls; false when there is nothing to fly to.
    bool Autopilot(float dt);
    EntityRegistry* Registry() const;

    WorldGame* game_;
    const VehicleType* type_ = nullptr;
    std::unique_ptr<MeshInstance> mesh_;
    std::vector<int32_t> turretIds_;
    PhysicsBox bodyBox_;
    PhysicsRay obstacleRay_;
    PhysicsRay fireRay_;
    KillListeners killListeners_;
    int32_t explosions_ = 0;
    bool inScene_ = false;
};

}  // namespace zr
