// The boat of the missions. A ship spawner builds it from a type name, its hit points and a place;
// its type (model, body box, cameras) comes from the ship type list.
//
// It moves by its own kinematic model on a plane: a forward velocity that follows the throttle and
// a turn rate that grows with speed. It floats on the world's water (world/lights/ocean.h), at the
// height of the surface under it, and never leaves it: at the shore it keeps the part of its move
// that stays on the water (it slides along the shore; straight at it, it stays). A ship placed on
// dry land stays where it is. The local player steers it and turns a weapon aim with the
// mouse; the number keys 1, 2 and 3 choose the weapon group (mask 1, 2 or 4) that follows the aim.
// A ship takes no damage and answers no target question; its body box stays out of the physics
// world.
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
class WaterSurfaces;
class WorldGame;

constexpr uint32_t kShipBodyCategory = 0x10004;
constexpr uint32_t kShipBodyCollide = 1;

class zrShip : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrShip)
public:
    zrShip(WorldGame* game, const EntitySpawnParameters& spawn);
    zrShip(WorldGame* game, const EntitySpawnParameters& spawn, const VehicleType* type);
    ~zrShip() override;
    zrShip(const zrShip&) = delete;
    zrShip& operator=(const zrShip&) = delete;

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
    virtual void OnShipInput(void* payload, int32_t size);
    virtual void OnSceneAdd() {}
    virtual void OnSceneDel() {}
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnTarget() {}
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);

    // The record the local input gives now; reads the weapon keys and turns the weapon aim.
    zrShipInput ReadHumanInput();
    // One update step of dt seconds.
    void Step(float dt);

    Vector3 GetPosition() const { return bodyBox_.GetPosition(); }
    Quaternion GetRotation() const { return bodyBox_.GetOrientation(); }
    const VehicleType* GetType() const { return type_; }
    const std::vector<int32_t>& GetTurretIds() const { return turretIds_; }
    PhysicsBox& GetBodyBox() { return bodyBox_; }
    MeshInstance* GetModel() const { return mesh_.get(); }

    float throttle = 0.0f;
    float steer = 0.0f;
    int32_t weaponMask = 1;
    Quaternion weaponAim;
    Vector3 localVelocity;
    float smoothedSteer = 0.0f;
    float health = 0.0f;
    float maxHealth = 0.0f;

private:
    EntityRegistry* Registry() const;
    // Where a move from `from` to `to` ends on the water (see above), at the surface's height.
    Vector3 MoveOnWater(const Vector3& from, const Vector3& to);

    WorldGame* game_;
    const VehicleType* type_ = nullptr;
    std::unique_ptr<MeshInstance> mesh_;
    std::vector<int32_t> turretIds_;
    PhysicsBox bodyBox_;
    // The world's water, read at the first step (the world's objects are all there by then).
    std::unique_ptr<WaterSurfaces> water_;
    // Said once: the ship stands on dry land.
    bool toldAground_ = false;
};

}  // namespace zr
