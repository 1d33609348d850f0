// Turrets and the weapons they carry.
//
// A turret (zrTurret) is a rotating mount on a vehicle, a character or another turret: it turns in
// yaw and pitch towards its aim direction within its limits and speed limits, moves the model parts
// that form it, and passes fire orders to its weapon. Owners command turrets only through the turret
// messages; a message acts on a turret when its mask is 0 or shares a bit with the turret's weapon
// mask. Turrets and weapons live in the game's registry.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/orientation.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/vehicle_sound.h"
#include "world/physics/physics_object.h"

namespace zr {

class EntityRegistry;
class MeshInstance;
class WorldGame;
struct MeshInstanceEntry;

// wanted - current brought into -pi..pi once, clamped to -step..step, added to current, and the
// result brought into -pi..pi.
float StepAngle(float wanted, float current, float step);

class zrTurret : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrTurret)
public:
    explicit zrTurret(WorldGame* game);

    virtual void OnGameReset();
    virtual void OnSceneAdd();
    virtual void OnFinalUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnPosAim(void* payload, int32_t size);
    virtual void OnAim(void* payload, int32_t size);
    virtual void OnTarget(void* payload, int32_t size);
    virtual void OnFire(void* payload, int32_t size);
    virtual void OnFind(void* payload, int32_t size);

    // One final-update step (also run once with 0 when the turret enters the scene).
    void Step(float dt);
    bool Accepts(int32_t mask) const { return WeaponMaskMatches(mask, weaponMask); }

    WorldGame* game = nullptr;
    Vector3 localPosition;
    Quaternion localRotation;
    zrOrientation orientation;
    float yaw = 0.0f;
    float pitch = 0.0f;
    float idleTime = 0.0f;
    Vector3 aimDirection{0.0f, 0.0f, 1.0f};
    WString name;
    WString parentName;
    std::vector<MeshInstanceEntry*> parts;
    Entity* owner = nullptr;
    Entity* parent = nullptr;
    std::vector<Entity*> children;
    int32_t weaponId = 0;
    int32_t targetId = 0;
    float minYaw = 0.0f, minPitch = 0.0f, maxYaw = 0.0f, maxPitch = 0.0f;
    float yawSpeed = 0.0f, pitchSpeed = 0.0f;
    int32_t weaponMask = 0;
};

// What a rocket takes from the weapon that fired it.
struct RocketParameters {
    // The launcher's rocket model (with a video device), which its rockets are drawn with; owned
    // by the launcher.
    MeshInstance* model = nullptr;
    int32_t alphaFader = -1;  // the model's "AlphaFader" value, set to 1 when a rocket is drawn
    WString modelFile = u"Models\\Rocket.ZRM";
    WString fireSound = u"Rocket_Fire.WAV";
    WString flightSound = u"Rocket_Loop.WAV";
    float maxSpeed = 11500.0f;
    float speedBlend = 0.9f;
    float homingBlend = 2.5f;
    float homingCosine = 0.70710677f;  // cos 45 degrees
    float baseDamage = 200.0f;
    int32_t launcherId = 0;
    float timeToLive = 10.0f;
    WString explosion = u"Explosion";
};

// The rocket parameters registered by the weapon with that id, or null.
const RocketParameters* FindRocketParameters(int32_t launcherId);

// The base of the five weapon classes: the owner (the vehicle or character) and the game.
class zrWeapon : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrWeapon)
public:
    zrWeapon(WorldGame* game, Entity* owner);
    int32_t OwnerId() const { return owner ? owner->GetId() : 0; }
    EntityRegistry* Registry() const;
    // The owner goes: the weapon forgets it and the model parts it moves.
    void Detach() {
        owner = nullptr;
        parts.clear();
    }

    WorldGame* game = nullptr;
    Entity* owner = nullptr;
    int32_t targetId = 0;
    float reloadTime = 0.0f;
    // The parts of the owner's model that the weapon moves or hides (the chain gun, the rocket on
    // its mount, the tank cannon).
    std::vector<MeshInstanceEntry*> parts;
};

class zrBombLauncher : public zrWeapon {
    ZR_ENTITY_CLASS(zrBombLauncher, zrWeapon)
public:
    zrBombLauncher(WorldGame* game, Entity* owner);
    virtual void OnSceneAdd() {}
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    virtual void OnTurretTarget(void* payload, int32_t size);
    virtual void OnTurretFire(void* payload, int32_t size);
};

// A bullet's figures.
struct BulletRecord {
    float bulletSpeed = 1500.0f;
    float baseDamage = 2.0f;
    float additionalDamage = 2.5f;
    int32_t damageType = kDamageHit;
};

class zrChainGun : public zrWeapon {
    ZR_ENTITY_CLASS(zrChainGun, zrWeapon)
public:
    // The most bullets one step creates, and the highest rate the model may give.
    static constexpr int32_t kMaxShotsPerStep = 64;
    static constexpr float kMaxBps = 1000.0f;

    zrChainGun(WorldGame* game, Entity* owner);
    // The fire sounds: one 3D sound of each file.
    virtual void OnSceneAdd();
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    virtual void OnTurretTarget(void* payload, int32_t size);
    virtual void OnTurretFire(void* payload, int32_t size);

    Vector3 firePosition;
    Quaternion fireRotation;
    Vector3 fireVelocity;
    uint8_t firing = 0;
    float spinAngle = 0.0f;
    float heat = 0.0f;
    float shotTimer = 0.0f;
    std::vector<WString> fireSounds;
    float bps = 10.0f;
    float spread = 0.001f;
    BulletRecord bullet;
    int32_t bulletsFired = 0;
    bool warnedBps = false;
    // The sounds of fireSounds (none without an audio device); one plays at each shot.
    std::vector<std::unique_ptr<VehicleSound>> sounds;
};

class zrRocketLauncher : public zrWeapon {
    ZR_ENTITY_CLASS(zrRocketLauncher, zrWeapon)
public:
    zrRocketLauncher(WorldGame* game, Entity* owner);
    ~zrRocketLauncher() override;
    // Makes the rocket model (with a video device) and lists the parameters for its rockets.
    virtual void OnSceneAdd();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    virtual void OnTurretTarget(void* payload, int32_t size);
    virtual void OnTurretFire(void* payload, int32_t size);
    // Reload time after a shot: 0.25 s; a rocket on its mount 1 s.
    virtual float ReloadAfterShot() const { return 0.25f; }
    virtual void AfterShot() {}

    RocketParameters parameters;

private:
    std::unique_ptr<MeshInstance> model_;
};

class zrRocket : public zrRocketLauncher {
    ZR_ENTITY_CLASS(zrRocket, zrRocketLauncher)
public:
    zrRocket(WorldGame* game, Entity* owner);
    void OnUpdate(void* payload, int32_t size) override;
    float ReloadAfterShot() const override { return 1.0f; }
    void AfterShot() override;
};

class zrTankCannon : public zrWeapon {
    ZR_ENTITY_CLASS(zrTankCannon, zrWeapon)
public:
    zrTankCannon(WorldGame* game, Entity* owner);
    ~zrTankCannon() override;
    virtual void OnSceneAdd() {}
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    virtual void OnTurretTarget() {}
    virtual void OnTurretFire(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);

    std::unique_ptr<PhysicsRay> ray;
    int32_t hitId = 0;
    float nearest = 1e14f;
    Vector3 hitPoint;
};

}  // namespace zr
