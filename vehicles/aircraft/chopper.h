// The helicopter a player or an AI pilot flies in missions. A helicopter spawner builds it from a
// type name and a place; its type (model, engine sound, cameras, body box, flight constants) comes
// from the helicopter type list.
//
// It flies by its own kinematic model (no rigid body): each step turns its control record into
// velocities and integrates its position, places its body box and tests it at once; the contacts
// give it pushes from obstacles. A target sphere finds what to lock on while the fire button is up;
// an aim ray finds what the gun points at otherwise. It steers its turrets through the turret
// messages, answers the entity camera from its type's camera records, draws a HUD for the local
// player, takes damage (row 3 of the damage-scale table), crashes for 10 s once its health is gone
// and then is finished: no longer drawn or moved.
//
// The local player's input reaches it as zrHumanInput, which it turns into zrChopperInput; an AI
// pilot sends zrChopperInput itself. The helicopter that the local player flies aims through the
// game camera and the cursor; any other aims from its own position along its nose.
//
// Without a video device there is no model, HUD or weapons, without an audio device no sound; the
// helicopter flies, collides and takes damage all the same.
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

class CarHudCanvas;
class AudioDevice;
class ChopperType;
class MeshInstance;
class Shader;
class Sound;
class Texture;
class WorldGame;

// The HUD's textures, in the order they are listed: weapons, life, radar, radar search, map mask,
// energy heat, health, gun heat.
enum ChopperHudTexture : int32_t {
    kHudWeapons = 0,
    kHudLife,
    kHudRadar,
    kHudRadarSearch,
    kHudMapMask,
    kHudEnergyHeat,
    kHudHealth,
    kHudGunHeat,
    kChopperHudTextureCount,
};
extern const char16_t* const kChopperHudTextureFiles[kChopperHudTextureCount];
// The HUD's font, made once by face name (a similar face where the machine lacks it).
extern const char16_t* const kChopperHudFont;

constexpr float kChopperSphereRadius = 15000.0f;
constexpr float kChopperAimLength = 15000.0f;
constexpr float kChopperCrashSeconds = 10.0f;
// Category and collide bits of the body box, the target sphere and the aim ray.
constexpr uint32_t kChopperBodyCategory = 4;
constexpr uint32_t kChopperBodyCollide = 1;
constexpr uint32_t kChopperSphereCategory = 0;
constexpr uint32_t kChopperSphereCollide = 0x10000;
constexpr uint32_t kChopperRayCategory = 16;
constexpr uint32_t kChopperRayCollide = 1;

// Engine key codes the helicopter reads.
constexpr int32_t kKeyMouse0 = 255;
constexpr int32_t kKeyMouse1 = 256;
constexpr int32_t kKeyMouse2 = 257;
constexpr int32_t kKeyPad1 = 79;
constexpr int32_t kKeyPad0 = 82;
// The mouse's turn and pitch per pixel.
constexpr float kChopperMouseScale = 0.255025f;
// The camera mode of cut scenes, in which the climb keys do nothing.
constexpr int32_t kCutSceneCameraMode = 13;

class zrChopper : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrChopper)
public:
    // The game may be null (nothing is placed in a world then). The type is looked up by name;
    // null when the kind has no type (the spawner makes none then).
    zrChopper(WorldGame* game, const EntitySpawnParameters& spawn);
    zrChopper(WorldGame* game, const EntitySpawnParameters& spawn, const ChopperType* type);
    ~zrChopper() override;
    zrChopper(const zrChopper&) = delete;
    zrChopper& operator=(const zrChopper&) = delete;

    // ---- handlers -----------------------------------------------------------------------------
    virtual void RemoveObjectFromOwner();
    virtual void OnRespawn(void* payload, int32_t size);
    virtual void OnHumanInput(void* payload, int32_t size);
    virtual void OnHumanRender(void* payload, int32_t size);
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnCamOrientation(void* payload, int32_t size);
    virtual void OnCamModeOverride() {}
    virtual void OnCamMode(void* payload, int32_t size);
    virtual void OnCamEdit(void* payload, int32_t size);
    virtual void OnCamSave();
    virtual void OnChopperInput(void* payload, int32_t size);
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnTarget(void* payload, int32_t size);
    virtual void OnDamage(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnAddEntityListener(void* payload, int32_t size);
    virtual void OnDelEntityListener(void* payload, int32_t size);

    // ---- the step's parts (public for the AI pilot and the tests) --------------------------------
    // The control record the local input gives now (step A); the cursor moves or is pinned.
    zrChopperInput ReadHumanInput();
    // One flight step of dt seconds.
    void Step(float dt);
    // Draws the HUD on the canvas (800 x 600 virtual pixels).
    void DrawHud(CarHudCanvas& canvas);

    // ---- accessors ------------------------------------------------------------------------------
    const Vector3& GetPosition() const { return position; }
    const Quaternion& GetBodyRotation() const { return bodyRotation; }
    Quaternion GetVisualRotation() const { return visualRotation; }
    // The world velocity: the local velocity turned by the body rotation, plus the pushes.
    Vector3 GetWorldVelocity() const;
    // The nose direction (minus the body rotation's third row).
    Vector3 NoseDirection() const;
    int32_t GetControllerId() const { return controllerId; }
    void SetControllerId(int32_t id) { controllerId = id; }
    const ChopperType* GetType() const { return type_; }
    // The ids of its turrets (registered in the game's registry).
    const std::vector<int32_t>& GetTurretIds() const { return turretIds_; }
    PhysicsBox& GetBodyBox() { return bodyBox_; }
    PhysicsSphere& GetTargetSphere() { return targetSphere_; }
    PhysicsRay& GetAimRay() { return aimRay_; }
    // The helicopter flown by the local player: it had zrHumanInput within the last two steps.
    bool IsLocallyFlown() const { return humanAge_ <= 2; }
    const KillListeners& GetKillListeners() const { return killListeners_; }
    // Explosions asked for so far (destruction and explosive hits).
    int32_t GetExplosionCount() const { return explosions_; }
    MeshInstance* GetModel() const { return mesh_.get(); }

    // ---- state ----------------------------------------------------------------------------------
    float cursor[2] = {0.0f, 0.0f};
    Vector3 aimDirection{0.0f, 0.0f, -1.0f};
    Vector3 aimOrigin;
    int32_t controllerId = 0;
    int32_t lockId = 0;
    float lockDistance = 1e13f;
    float lockCone = -1.0f;
    float lockCone2 = -1.0f;
    float lockPriority = 0.0f;
    Vector3 aimPoint;
    Vector3 position;
    Quaternion bodyRotation;
    Vector3 localVelocity;
    Vector3 externalVelocity;
    int32_t lives = 3;
    float health = 0.0f;
    float maxHealth = 0.0f;
    uint8_t finished = 0;
    float crashTime = 0.0f;
    float throttleAxis = 0.0f;
    float strafeAxis = 0.0f;
    float climbAxis = 0.0f;
    float lean = 0.0f;
    float smoothedThrottle = 0.0f;
    float smoothedStrafe = 0.0f;
    Quaternion visualRotation;
    zrChopperInput control;
    float radarSweep = 0.0f;

private:
    void Build(const EntitySpawnParameters& spawn);
    void CreateDeviceResources();
    void SetUpGeometry();
    void CrashStep(float dt);
    // Step I: the pushes decay, the position moves, the body box goes there and is tested.
    void Integrate(float dt, const Quaternion& rotationForMotion);
    void PlaceBodyBox();
    bool LockHolds();
    void ClearLock();
    void UpdateAim();
    void SpinBlades();
    Quaternion VisualFrom(const Quaternion& body, float throttle, float strafe) const;
    EntityRegistry* Registry() const;

    WorldGame* game_;
    const ChopperType* type_ = nullptr;
    std::unique_ptr<MeshInstance> mesh_;
    Sound* engineSound_ = nullptr;
    // The device that made the sound.
    AudioDevice* audio_ = nullptr;
    std::vector<std::unique_ptr<Texture>> hudTextures_;
    std::unique_ptr<Shader> mapMaskShader_;
    std::vector<int32_t> turretIds_;
    PhysicsBox bodyBox_;
    PhysicsSphere targetSphere_;
    PhysicsRay aimRay_;
    KillListeners killListeners_;
    int32_t humanAge_ = 1000;
    int32_t explosions_ = 0;
    bool inScene_ = false;
    bool crashed_ = false;
};

}  // namespace zr
