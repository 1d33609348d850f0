// What the weapons fire: falling bombs, bullets and homing rockets, the explosions they leave, and
// the long target ray of characters. Bombs, bullets and rockets are pooled: one that leaves the
// scene waits in its class's free list for the next creation. A creation function returns the
// object; the caller adds it to the registry with a new id.
//
// A projectile's geometry is a ghost that the world's own collision pass leaves out: it is tested
// against the world at once (PhysicsObject::TestCollisions) when the projectile moves. A bullet is
// tested along each step's flight and leaves after 2 seconds.
//
// With a video device bombs, bullets and rockets are drawn: a bomb with its own "Models\Bomb.ZRM",
// a bullet with "Models\Bullet.ZRM", a rocket with its launcher's rocket model; bomb and rocket boxes
// take the size of the model (its "Bomb" or "rocket" part). Their sounds play with an audio device.
// An explosion hands its effect to the world's effects (world/explosion_effects.h).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/vehicle_sound.h"
#include "vehicles/weapons/turret.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"

namespace zr {

class MeshInstance;
class WorldGame;

class zrBomb : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrBomb)
public:
    zrBomb();
    ~zrBomb() override;
    virtual void OnGameReset();
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    void Explode(int32_t hitId);

    WorldGame* game = nullptr;
    int32_t shooterId = 0;
    std::unique_ptr<PhysicsBox> box;
    std::unique_ptr<MeshInstance> model;
    Vector3 velocity;
    float fuse = 0.0f;
    bool inScene = false;
};

class zrNewBullet : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrNewBullet)
public:
    static constexpr float kLifeTime = 2.0f;

    zrNewBullet();
    ~zrNewBullet() override;
    virtual void OnGameReset();
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);

    WorldGame* game = nullptr;
    int32_t shooterId = 0;
    std::unique_ptr<PhysicsRay> ray;
    // Made when the bullet is fired (with a video device); let go when it leaves the scene.
    std::unique_ptr<MeshInstance> model;
    BulletRecord record;
    float speed = 0.0f;
    Vector3 origin;
    Vector3 direction;
    float age = 0.0f;
    bool inScene = false;

private:
    // The nearest contact of the flight being tested.
    bool hit_ = false;
    float hitDistance_ = 0.0f;
    ContactPayload hitContact_;
};

class zrNewRocket : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrNewRocket)
public:
    zrNewRocket();
    ~zrNewRocket() override;
    virtual void OnGameReset();
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    void Explode(int32_t hitId);

    WorldGame* game = nullptr;
    int32_t shooterId = 0;
    std::unique_ptr<PhysicsBox> box;
    // A copy of the launcher's parameters, taken at creation (the model is looked up again through
    // the launcher's id before each use: the launcher may have gone).
    RocketParameters parameters;
    VehicleSound flightSound;
    float flightVolume = 0.0f;
    float speed = 0.0f;
    Vector3 aimDirection;
    float timeToLive = 0.0f;
    int32_t targetId = 0;
    bool inScene = false;
};

class zrNewExplosion : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrNewExplosion)
public:
    zrNewExplosion();
    virtual void OnSceneDel() {}
    virtual void OnUpdate(void* payload, int32_t size);
    // Follows the attached entity with the sprite (in passes without a marker).
    virtual void OnRender(void* payload, int32_t size);
    // Places the explosion and starts its sprite and sound through the world's effects; an
    // explosion without effects (no video, or a kind without sprites) is over at once.
    void Start();
    // The point, or where it lies on the attached entity now.
    Vector3 CurrentPosition() const;

    WorldGame* game = nullptr;
    Vector3 point;
    int32_t attachedId = 0;
    int32_t attackerId = 0;
    int32_t kind = 0;
    float value = 0.0f;
    float remaining = 0.0f;
    Vector3 position;
    // The sprite the world's effects show (0: none).
    uint32_t effect = 0;
};

class zrTargetRay : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTargetRay)
public:
    explicit zrTargetRay(PhysicsWorld* world);
    ~zrTargetRay() override;
    virtual void OnSceneAdd() {}
    virtual void OnSceneDel() {}
    virtual void OnContact(void* payload, int32_t size);
    // Casts from origin along direction; answers the nearest hit point (origin + 15000 x direction
    // when nothing is hit).
    Vector3 Cast(const Vector3& from, const Vector3& direction);

    std::unique_ptr<PhysicsRay> ray;
    Vector3 origin;
    Vector3 hitPoint;
};

zrBomb* CreateBomb(WorldGame* game, const Vector3& position, const Quaternion& rotation, const Vector3& velocity,
                   int32_t shooterId, float fuse);
zrNewBullet* CreateBullet(WorldGame* game, const Vector3& origin, const Vector3& direction, float carrierSpeed,
                          int32_t shooterId, const BulletRecord& record);
// Null when no weapon with launcherId registered rocket parameters.
zrNewRocket* CreateRocket(WorldGame* game, const Vector3& position, const Quaternion& rotation, float carrierSpeed,
                          const Vector3& aimDirection, int32_t targetId, int32_t shooterId, float timeToLive,
                          int32_t launcherId);
// Builds and starts an explosion and adds it to the registry; null when it left at once (it still
// takes its id, so that a game draws the same ids with and without video).
zrNewExplosion* SpawnExplosion(WorldGame* game, const Vector3& point, int32_t attachedId, int32_t attackerId,
                               int32_t kind, float value);

// Objects waiting in the free lists (for tests and statistics).
size_t FreeBombCount();
size_t FreeBulletCount();
size_t FreeRocketCount();

}  // namespace zr
