// The drivable car: one game entity with a rigid body, its collision geometry, its controls, drive
// model, damage, add-ons, weapons and network state. Built from a CarDescription, a skin index and
// the game; it lives in the game's registry and does its work in message handlers.
//
// Each zrUpdate runs five phases in order: (1) wake and sleep, heading frame, ground test, engine
// speed; (2) the drive, while the body is awake; (3) wheels, damage parts and contact timers, while
// awake; (4) lights, boost, flip and respawn timers, sounds, model transforms; (5) bookkeeping:
// position record, network state, weapon aim, surface reset, indicators. Without video and audio
// devices the car has no models, lights, HUD, sounds or weapons, and simulates all the same: the
// same start and the same inputs give the same poses.
//
// Physics: the chassis box rides on the body (category 0x204, collide 7 while awake, 6 asleep);
// four wheel spheres (kActive) float at the wheel positions and are the car's only ground contact
// (their contacts act on the body, frictionless, with the description's suspension softness); a
// bounding sphere senses other vehicles. Every geometry carries kCarCategoryBit and has the car as
// owner.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/cardata/car_description.h"
#include "vehicles/cardata/car_setup.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/vehicle_sound.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_object.h"
#include "world/car_effects_sink.h"
#include "world/world_car.h"

namespace zr {

class AudioDevice;
class CarBoost;
class CarEffectsSink;
class CarHudCanvas;
struct CarHudResources;
struct PositionedVisNode;
class zrCamera;
class CarSessionLink;
class CarSkidStrip;
class CarSpeedTrail;
class MeshInstance;
class Shader;
class Sound;
class SpotLight;
class Texture;
class EntityRegistry;
class PhysicsWorld;
class WorldGame;
class zrCarSpecial;
class zrCarSpecialImpl;
class zrDriver;
class zrPlayer;
class zrTurret;

// Category bits of the car's geometry.
constexpr uint32_t kCarChassisCategory = 0x204;
constexpr uint32_t kCarChassisCollideAwake = 7;
constexpr uint32_t kCarChassisCollideAsleep = 6;
constexpr uint32_t kCarWheelCollide = 1;
constexpr uint32_t kCarSensorCategory = 16;
// World geometry (1), world objects (2) and the sparking category (8).
constexpr uint32_t kWorldCategoryBits = 3;
constexpr uint32_t kSparkCategory = 8;

// The payload of zrGetCheckpoint.
struct zrGetCheckpoint {
    int32_t count = 0;
};

namespace msg {
inline TypeId zrAddCheckpoint{"zrAddCheckpoint"};
inline TypeId zrDelCheckpoint{"zrDelCheckpoint"};
inline TypeId zrGetCheckpoint{"zrGetCheckpoint"};
inline TypeId zrCarInit{"zrCarInit"};
inline TypeId zrBodyStep{"zrBodyStep"};
}  // namespace msg

class zrCar : public Entity, public WorldCar {
    ZR_ENTITY_ROOT_CLASS(zrCar)
public:
    class DamageObject;

    // One wheel: its contact probe and the state of its suspension, spin and contact timer.
    struct Wheel {
        std::unique_ptr<PhysicsSphere> sphere;
        Vector3 position;  // model space
        float suspensionMin = -1.75f;
        float suspensionOffset = 0.0f;
        float suspensionMax = 0.25f;
        float spinAngle = 0.0f;
        Vector3 lastWorldPosition;
        float spinRate = 0.0f;
        float contactTime = 0.0f;  // seconds since the wheel last touched the ground
    };

    // Another vehicle inside the bounding sphere.
    struct NearMiss {
        int32_t id = 0;
        Vector3 velocity;  // the other body's velocity when first sensed
        uint8_t seen = 0;
        uint8_t touched = 0;
    };

    // game: the world the car lives in (registry, physics world, devices); description: shared and
    // never freed (must outlive the car); skinIndex: taken modulo the description's skins.
    zrCar(WorldGame* game, const CarDescription* description, int32_t skinIndex);
    ~zrCar() override;
    zrCar(const zrCar&) = delete;
    zrCar& operator=(const zrCar&) = delete;

    // Adds the car to the game's registry (under id, or a new id when id is 0) and sends it a
    // zrRespawnMessage with the pose and the velocity (given in the rotation's frame).
    static void Spawn(zrCar* car, const Vector3& position, const Quaternion& rotation, const Vector3& velocity,
                      int32_t id);
    void RemoveFromScene();
    // The body goes to the position raised so that the wheels stand on it, turned to rotation.
    void PlaceAt(const Vector3& position, const Quaternion& rotation);
    // Controls to zero, horn off, boost off.
    void ClearInput();
    // Detaches the current special add-on (not owned by the car) and attaches the new one.
    virtual void SetSpecial(zrCarSpecial* special);
    zrCarSpecial* GetSpecial() const { return special_; }

    // ---- WorldCar -----------------------------------------------------------------------------------
    Vector3 GetPosition() const override;
    Vector3 GetLinearVelocity() const override;
    void RequestRespawn() override;
    PhysicsObject* GetWheelGeometry(int32_t wheel) const override;
    Quaternion GetRotation() const;

    // The car the local player drives (its bonus sounds are heard).
    bool IsLocalPlayerCar() const;
    // The car's game session (a shared one that does nothing without a session).
    CarSessionLink* Link() const;
    // The driver behind the car's player, or null. Looked up anew only when the registry's map of
    // ids, the player id or the player's driver id changed since the last call.
    zrDriver* GetDriver() const;
    void SetPlayerId(int32_t id) { playerId = id; }

    // ---- drive model ---------------------------------------------------------------------------------
    // At least three wheels touched the ground within threshold seconds (never with 0 hit points).
    bool HasGroundContact(float threshold) const;
    bool IsOnGround() const { return HasGroundContact(groundThreshold); }
    Vector3 WorldToHeadingFrame(const Vector3& v) const;
    // The mean engine speed the four wheels' forward speeds give in the gear.
    float WheelDrivenRpm(int32_t forGear) const;
    // Each wheel's forward speed in the car's frame (what WheelDrivenRpm reads of the wheels), and
    // the mean engine speed such speeds give in a gear.
    std::array<float, 4> WheelForwardSpeeds() const;
    float DrivenRpm(const std::array<float, 4>& speeds, int32_t forGear) const;
    float EngineTorque(float rpm) const;
    float SteerSpeedFactor(const Vector3& velocity) const;
    // The gear with the best drive now; the current gear in the air.
    int32_t ChooseAutomaticGear(float hysteresis) const;
    float ComputeSteerTowards(const Vector3& v) const;
    // Steers towards a world direction; answers how far the wish exceeded full lock.
    float SteerTowards(const Vector3& v);

    // ---- damage --------------------------------------------------------------------------------------
    // Sets the hit points; a value above 0.1 lets a later kill be told again.
    void SetHitPoints(float value);
    float GetHitPoints() const { return hitPoints; }
    float GetMaxHitPoints() const { return maxHitPoints; }
    // The crash sound group of a hit of amount a (0 to 5) and the crash shake it raises the car's
    // to at least (0 for group 0); -1 for a hit of 5 or less, which plays no crash sound.
    static int32_t CrashGroup(float a, float* shake);
    static constexpr int32_t kCrashGroups = 6;
    // The sounds of a crash group ("Audio\Crash<group>*.WAV"; none without an audio device).
    const std::vector<std::unique_ptr<VehicleSound>>& GetCrashSounds(int32_t group) const {
        return crashSounds_[static_cast<size_t>(group)];
    }
    // Builds the damage parts of a model's nodes (doors "DAMAGE_DOOR*", panels "DAMAGE_*").
    void SetUpDamageParts(const std::vector<MeshInstanceEntry>& nodes);
    const std::vector<std::unique_ptr<DamageObject>>& GetDamageParts() const { return damageParts_; }

    // ---- network -------------------------------------------------------------------------------------
    // Builds the state snapshot and sends it (peer 0: every peer but the owner peer).
    void SendState(int32_t peer);
    zrCarData BuildState() const;

    // ---- accessors ------------------------------------------------------------------------------------
    PhysicsBody& GetBody() { return body_; }
    const PhysicsBody& GetBody() const { return body_; }
    PhysicsBox& GetChassisBox() { return chassisBox_; }
    PhysicsSphere& GetBoundingSphere() { return boundingSphere_; }
    const Wheel& GetWheel(int32_t i) const { return wheels_[static_cast<size_t>(i)]; }
    const CarDescription* GetDescription() const { return description_; }
    WorldGame* GetGame() const { return game_; }
    CarBoost* GetBoost() const { return boost_.get(); }
    zrCarSpecialImpl* GetHornAddOn() const { return horn_; }
    // The horn or police lights on or off, through their own message (mission nodes' "Turn on
    // horn"); nothing before the car has entered a scene.
    void SwitchHornAddOn(bool on);
    // Called by a horn or police-light add-on that is being deleted.
    void ForgetAddOn(const zrCarSpecialImpl* addOn) {
        if (horn_ == addOn) horn_ = nullptr;
    }
    // Takes on mounted turrets (MountWeapons' list, after LinkTurretParents): the car aims and fires
    // them, and destroys them with their weapons when it goes.
    void AdoptTurrets(const std::vector<zrTurret*>& turrets);
    // The adopted turrets that still exist: a game reset or the end of the registry may have
    // destroyed them before the car, so each is found again by the id it was registered under.
    std::vector<zrTurret*> Turrets() const;
    int32_t GetSkinIndex() const { return skinIndex_; }
    // The figure shown driving the car, given by the mission nodes that create cars and drivers: a
    // model of the file (empty: none), owned by the car; none without a video device.
    void SetDriverMesh(WStringView file);
    MeshInstance* GetDriverMesh() const { return driverMesh_.get(); }

    // ---- handlers ------------------------------------------------------------------------------------
    virtual void OnHumanInput(void* payload, int32_t size);
    virtual void OnHumanRender(void* payload, int32_t size);
    virtual void RemoveObjectFromOwner();
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnGetGeometry(void* payload, int32_t size);
    virtual void OnTurretTarget(void* payload, int32_t size);
    virtual void OnTarget(void* payload, int32_t size);
    virtual void OnRespawn(void* payload, int32_t size);
    virtual void OnTurretFire(void* payload, int32_t size);
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnDamage(void* payload, int32_t size);
    virtual void OnCollisionCull(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    virtual void OnPhysicsForce(void* payload, int32_t size);
    virtual void OnBodyStep() {}
    virtual void OnAddEntityListener(void* payload, int32_t size);
    virtual void OnDelEntityListener(void* payload, int32_t size);
    virtual void OnGetCheckpoint(void* payload, int32_t size);
    virtual void OnDelCheckpoint(void* payload, int32_t size);
    virtual void OnAddCheckpoint(void* payload, int32_t size);
    virtual void OnCarInit(void* payload, int32_t size);
    virtual void OnServerCarInput(void* payload, int32_t size);
    virtual void OnCarInput(void* payload, int32_t size);
    virtual void OnCarData(void* payload, int32_t size);

    // ---- effects, sounds, drawing, camera answers and devices ------------------------------------
    // (car_effects.cpp, car_render.cpp, car_camera.cpp, car_devices.cpp)
    // The five sounds of a car.
    enum SoundSlot : int32_t { kEngine1Sound = 0, kEngine2Sound, kBurnoutSound, kSkidSound, kGearSound, kSoundCount };
    // A light halo: the car's own values, and the sprite of the effects' group it writes them to.
    struct HaloSlot {
        CarHaloSprite value;
        CarHaloSprite* sprite = nullptr;
    };
    // Contact points of this step's scraping, in body coordinates.
    struct SparkBox {
        Vector3 minimum{1e7f, 1e7f, 1e7f};
        Vector3 maximum{-1e7f, -1e7f, -1e7f};
        Vector3 normalSum;
        int32_t counter = 0;
    };

    // The chassis box's world matrix; with tilt, turned by the body's visual pitch and roll.
    Matrix4 GetBodyMatrix(bool tilt) const;
    // Wheel i's placement: inside the tilted body (tilted), or times parent (not tilted).
    Matrix4 GetWheelMatrix(int32_t i, const Matrix4& parent, bool tilted) const;
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnCamOrientation(void* payload, int32_t size);
    virtual void OnCamModeOverride(void* payload, int32_t size);
    virtual void OnCamMode(void* payload, int32_t size);
    virtual void OnCamEdit(void* payload, int32_t size);
    virtual void OnCamSave();
    // The effects phase of the step: lights, sounds, tyre smoke, speed trails, sparks, the fire of
    // a wreck.
    void EffectsPhase(float dt);
    // The skid test of the wheels at the speed given.
    bool IsSkidding(float speed) const;
    // Widens this step's spark box by a contact point (world) and adds its normal.
    void AddSparkContact(const Vector3& point, const Vector3& normal);
    // A skidding wheel's strip gets its point (contacts of wheel spheres, with the effects).
    void UpdateSkidMark(int32_t wheel, const Vector3& position, const Vector3& normal);
    // The session's effects, or null.
    CarEffectsSink* Effects() const;
    Sound* GetSound(int32_t slot) const { return sounds_[static_cast<size_t>(slot)]; }
    const std::vector<HaloSlot>& GetHalos(CarHaloKind kind) const { return halos_[static_cast<size_t>(kind)]; }
    const std::vector<CarSpeedTrail*>& GetTrails() const { return trails_; }
    const SparkBox& GetSparkBox() const { return sparkBox_; }
    SpotLight* GetHeadLight() const { return headLight_.get(); }
    MeshInstance* GetCurrentModel() const { return currentModel_; }
    // The chassis model drawn now: the damaged one once a quarter of the hit points are gone.
    MeshInstance* DrawnModel() const;
    const std::vector<std::unique_ptr<MeshInstance>>& GetChassisModels() const { return chassisModels_; }
    const std::vector<std::unique_ptr<MeshInstance>>& GetDamageModels() const { return damageModels_; }

    float lightLevel = 0.0f;
    float brakeLightLevel = 0.75f;
    float smokeTimer = 0.0f;
    // How long the wreck has burned (from its kill), and the time to its next flame.
    float wreckBurnTime = 0.0f;
    float flameTimer = 0.0f;
    uint8_t soundMuted = 0;
    uint8_t visibleToMainCamera = 0;
    float shadowColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    // ---- end of effects, sounds, drawing, camera answers and devices ------------------------------

    // ---- controls ----------------------------------------------------------------------------------
    float throttle = 0.0f;
    float brake = 0.0f;
    float steering = 0.0f;
    int32_t gear = 0;
    float handbrake = 0.0f;
    uint8_t directSteering = 1;
    uint8_t inputAccepted = 1;
    uint8_t npcCar = 1;
    uint8_t lightsOn = 1;
    // Set by the mission node that made the car ("Allow spot").
    uint8_t allowSpot = 0;
    int32_t passThroughCars = 0;

    // ---- drive ----------------------------------------------------------------------------------------
    float engineRpm = 0.0f;
    float wheelRpm = 0.0f;
    float throttleBrake = 0.0f;
    float steerAngle = 0.0f;
    float wheelSteerAngle = 0.0f;
    float driftAngle = 0.0f;
    float steerSpeedFactor = 0.0f;
    float handbrakeLevel = 0.0f;
    float slide = 0.0f;
    Vector3 lastLocalVelocity;
    Vector3 localAcceleration;  // this step's heading-frame acceleration
    float bodyPitch = 0.0f;
    float bodyRoll = 0.0f;
    float yawRate = 0.0f;
    float groundThreshold = 0.15f;
    float awakeTime = 0.0f;
    Vector3 lastGroundPosition;
    Quaternion lastGroundRotation;
    CarSetup setup{false};

    // ---- damage -------------------------------------------------------------------------------------
    float hitPoints = 0.0f;
    float maxHitPoints = 0.0f;
    uint8_t invulnerable = 0;
    uint8_t respawning = 0;
    float crashShake = 0.0f;
    // Set when the kill was told; cleared when the hit points are set above 0.1 again.
    uint8_t killTold = 0;

    // ---- contacts and bookkeeping -----------------------------------------------------------------------
    float chassisContactTime = 0.0f;
    float airTime = 0.0f;
    float honkTime = 0.0f;
    float flipTime = 0.0f;
    float respawnCountdown = 0.0f;
    float impactShakeX = 0.0f;
    Vector3 impactShake;
    std::vector<NearMiss> nearMisses;
    std::vector<int32_t> checkpointIds;
    int32_t passedCheckpoints = 0;
    std::vector<int32_t> listenerIds;
    float targetPriority = 0.0f;
    float aiSkill = 0.0f;
    WString driverName;
    float stuntPoints = 0.0f;
    int32_t jumpCount = 0;
    int32_t nearMissCount = 0;
    // The stunt points of the near misses and of the jumps (the results page counts them apart).
    float nearMissPoints = 0.0f;
    float jumpPoints = 0.0f;
    float indicators[5] = {0, 0, 0, 0, 0};
    float shownIndicators[5] = {0, 0, 0, 0, 0};
    float hudPhase = 0.0f;
    float topSpeed = 0.0f;
    Vector3 smoothedLocalVelocity;
    uint8_t trafficCar = 0;
    int32_t playerId = 0;

    // ---- network -------------------------------------------------------------------------------------
    int32_t lastSentInput = -1;
    int32_t weaponGroup = 0;
    Quaternion aimRotation;
    float sendTimer[2] = {0.0f, 0.0f};
    int32_t ownerPeer = 0;
    Vector3 positionError;
    Quaternion rotationError;

    // ---- respawn, scoring and HUD (car_bookkeeping.cpp, car_hud.cpp) ---------------------------------
    // toRoad: onto the race network's road node nearest to the last place the car stood on its
    // wheels, facing along the race (towards the node the race network links it to, the one nearest
    // the car's route where it links to several), or as the car faced there on a network without
    // links; else turned upright where it is.
    void Respawn(bool toRoad);
    // The flip and respawn timers of one step, and the automatic return of a player's car in a race:
    // one that has come no nearer its next checkpoint along its route for kNoProgressSeconds, or
    // stands further than kOffRouteDistance from its route for kOffRouteSeconds, asks for the
    // respawn (as the respawn key does) while its driver may drive it; the first only while the
    // driver holds the throttle or the brake.
    void FlipAndRespawnStep(float dt);
    void ReturnWhenStuck(float dt);
    static constexpr float kNoProgressSeconds = 5.0f;
    static constexpr float kOffRouteDistance = 300.0f;
    static constexpr float kOffRouteSeconds = 2.0f;
    // The automatic return's timers and the route length it last measured (see above).
    float noProgressTime = 0.0f;
    float offRouteTime = 0.0f;
    float bestRouteLeft = -1.0f;
    const Vector3* routeGoal = nullptr;
    // Draws the driving HUD of the local player in the 800 x 600 virtual screen (camera: the view
    // being drawn; null leaves out the popup and the mini-map).
    void DrawHud(CarHudCanvas& canvas, const zrCamera* camera);
    // The HUD's textures and shaders (null without a video device).
    CarHudResources* GetHudResources() const { return hudResources_.get(); }
    void SetHudResources(std::unique_ptr<CarHudResources, void (*)(CarHudResources*)> resources);
    // The next checkpoint positions, kept by the race standings; the pointed-to points outlive the
    // car's use of them.
    std::vector<const Vector3*> routePoints;
    float wrongWayTime = 0.0f;
    float wrongWayLevel = 0.0f;
    // Seconds since the last network state message arrived: grows on a network client only (the
    // cars a server or a single-player game simulates are always current).
    float timeWithoutUpdate = 0.0f;
    // The vis node nearest to the car, null until found (video device only).
    const PositionedVisNode* nearestVisNode = nullptr;

private:
    // What GetDriver found, and under which ids and registry stamp (stamp 0: nothing yet).
    struct DriverLookup {
        uint64_t stamp = 0;
        int32_t playerId = 0;
        const zrPlayer* player = nullptr;  // null: the id names no player
        int32_t driverId = 0;              // 0: not looked up since the player was
        zrDriver* driver = nullptr;
    };
    mutable DriverLookup driverLookup_;

    // Phases of the update.
    void DrivePhase(float dt);
    void WheelPhase(float dt, const Matrix4& heading, const Vector3& newPosition, float oldDrift, bool grounded);
    void BookkeepingPhase(float dt);
    void BlendNetworkState(float dt);
    void MoveDamageParts(float dt);
    // Attached parts (and door boxes) take their place on the drawn body: the hinge turned by its
    // angle at the node's place in the model, moving with the body.
    void PlaceDamageParts();
    // The record of this input step from the bindings (neutral without bindings).
    zrCarInput PackHumanInput(bool driverEnabled);
    void ApplyInput(const zrCarInput& input);
    void TellKilled(int32_t killer);
    int32_t WheelIndexOf(const PhysicsObject* object) const;
    NearMiss* FindNearMiss(int32_t id);
    void ResetSurface();
    // The horn or police-light add-on leaves the registry and goes.
    void DropHorn();
    // The turrets and their weapons go with the car.
    void DestroyTurrets();
    EntityRegistry* Registry() const;

    WorldGame* game_;
    const CarDescription* description_;
    int32_t skinIndex_ = 0;
    PhysicsBody body_;
    PhysicsBox chassisBox_;
    PhysicsSphere boundingSphere_;
    std::array<Wheel, 4> wheels_;
    // Registered in the car's registry, which deletes it; it tells the car when it goes.
    zrCarSpecialImpl* horn_ = nullptr;
    // The special key's state (key or honk time) at the last input step.
    bool specialKeyHeld_ = false;
    zrCarSpecial* special_ = nullptr;
    std::unique_ptr<CarBoost> boost_;
    struct MountedTurret {
        zrTurret* turret = nullptr;
        uint32_t id = 0;  // 0: never registered (a game without a registry); the car holds it
    };
    std::vector<MountedTurret> turrets_;
    std::vector<std::unique_ptr<DamageObject>> damageParts_;
    bool grounded_ = false;
    bool nearGround_ = false;
    bool inScene_ = false;
    bool sensorInWorld_ = false;

    // ---- effects, sounds, drawing and devices (car_effects.cpp, car_render.cpp, car_devices.cpp) ---
    void CreateDeviceResources();
    void ReleaseDeviceResources();
    void EffectsSceneAdd();
    void EffectsSceneDel();
    void UpdateLights(float dt);
    void UpdateSounds(float dt);
    void EmitTyreSmoke(float dt);
    // A wreck burns for a while after its kill: flames rise from its body (shown cars only).
    void BurnWreck(float dt);
    void UpdateTrails();
    void EmitSparks();
    void EndTrails();
    std::array<Sound*, kSoundCount> sounds_{};
    std::array<std::vector<std::unique_ptr<VehicleSound>>, kCrashGroups> crashSounds_;
    std::array<std::vector<HaloSlot>, 3> halos_;
    std::vector<CarSpeedTrail*> trails_;
    struct SkidState {
        CarSkidStrip* strip = nullptr;
        float timer = 0.0f;
        Vector3 lastPoint;
    };
    std::array<SkidState, 4> skids_;
    SparkBox sparkBox_;
    int32_t shadowFrame_ = -1;
    std::unique_ptr<SpotLight> headLight_;
    std::unique_ptr<MeshInstance> driverMesh_;
    std::vector<std::unique_ptr<MeshInstance>> chassisModels_;
    std::vector<std::unique_ptr<MeshInstance>> lodModels_;
    std::vector<std::unique_ptr<MeshInstance>> damageModels_;
    MeshInstance* currentModel_ = nullptr;
    MeshInstance* damageSetUpFor_ = nullptr;
    std::unique_ptr<Texture> shadowTexture_;
    std::unique_ptr<Shader> shadowShader_;
    // The device the sounds came from.
    AudioDevice* audio_ = nullptr;
    // ---- end of effects, sounds, drawing and devices ----------------------------------------------
    // ---- respawn, scoring and HUD ------------------------------------------------------------------
    // Loads the HUD's textures and shaders when the game has a video device.
    void LoadHudResources();
    void NearMissStep();
    void WrongWayStep(float dt);
    void WriteViewerRecord();
    void FindNearestVisNode();
    std::unique_ptr<CarHudResources, void (*)(CarHudResources*)> hudResources_{nullptr, nullptr};
};

// A door or panel of the car's model that swings on a hinge and falls off when its hit points are
// used up. A door carries a box that senses its contacts.
class zrCar::DamageObject : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrCar::DamageObject)
public:
    explicit DamageObject(zrCar* owner);
    ~DamageObject() override;

    virtual void OnContact(void* payload, int32_t size);
    // One step of the part's motion with the car's heading-frame acceleration.
    void Move(float dt, const Vector3& acceleration);

    zrCar* car = nullptr;
    int32_t node = 0;
    Vector3 position;
    Quaternion rotation;
    Vector3 velocity;
    Quaternion restRotation;
    Vector3 restPosition;  // the node's place in the model
    Vector3 hingeAxis;
    float angle = 0.0f;
    float angularVelocity = 0.0f;
    float lowerLimit = 0.0f;
    float upperLimit = 0.0f;
    float restAngle = 0.0f;
    uint8_t isDoor = 0;
    float hitPoints = 0.0f;
    std::unique_ptr<PhysicsBox> box;
};

}  // namespace zr
