// The messages that vehicles, weapons, projectiles, drivers, characters and mission nodes send one
// another, and their payloads.
//
// In-process payloads are plain typed structs handed over by pointer with sizeof(payload); a
// receiver checks that size, never a size from the wire. Records that travel over the network or
// into replay and ghost files (zrCarInput, zrServerCarInput, zrCarData) also have explicit
// little-endian encoders and decoders below, with their wire sizes fixed by static_assert; a
// decoder refuses a buffer of the wrong size and a record with non-finite numbers. Payloads that
// hold pointers (zrHumanRender, zrExtDamageMessage, zrHitDamage, zrPedScript, and the target and
// damage messages of core/objects/target_messages.h) have no decoder: they are never built from
// received bytes.
//
// The target, damage and death messages that world objects share with vehicles and actors
// (zrTargetMessage, zrDamageMessage, zrExtDamageMessage, zrEntityKilled and the entity
// listeners) live in core/objects/target_messages.h, the contact and
// force payloads in world/physics/physics_messages.h, zrOrientation in core/math/orientation.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "core/math/orientation.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/identifiers.h"
#include "core/objects/target_messages.h"

namespace zr {

class Animation;
class PhysicsBody;
class zrCamera;

namespace msg {
// Control and presentation.
inline TypeId zrHumanInput{"zrHumanInput"};
inline TypeId zrHumanRender{"zrHumanRender"};
inline TypeId zrCarInput{"zrCarInput"};
inline TypeId zrServerCarInput{"zrServerCarInput"};
inline TypeId zrCarData{"zrCarData"};
inline TypeId zrSpecialMessage{"zrSpecialMessage"};
// Targets.
inline TypeId zrAITarget{"zrAITarget"};
inline TypeId zrAddTarget{"zrAddTarget"};
inline TypeId zrDelTarget{"zrDelTarget"};
// Damage and death.
inline TypeId zrHitDamage{"zrHitDamage"};
// Weapons.
inline TypeId zrTurretFire{"zrTurretFire"};
inline TypeId zrTurretTarget{"zrTurretTarget"};
inline TypeId zrTurretAim{"zrTurretAim"};
inline TypeId zrTurretPosAim{"zrTurretPosAim"};
inline TypeId zrTurretFind{"zrTurretFind"};
inline TypeId zrTurretOrientation{"zrTurretOrientation"};
// Placement.
inline TypeId zrRespawnMessage{"zrRespawnMessage"};
// Pedestrians.
inline TypeId zrPedScript{"zrPedScript"};
// Helicopters, airplanes, ships and the boss helicopter.
inline TypeId zrChopperInput{"zrChopperInput"};
inline TypeId zrAirplaneInput{"zrAirplaneInput"};
inline TypeId zrShipInput{"zrShipInput"};
inline TypeId zrChopperData{"zrChopperData"};
inline TypeId zrChopperRocket{"zrChopperRocket"};
}  // namespace msg

// ---- shared values ---------------------------------------------------------------------------

// Damage kinds. The mission editor names 0 to 3; collisions also use 1 and explosive weapons 5.
constexpr int32_t kDamageFire = 0;
constexpr int32_t kDamageExplosion = 1;
constexpr int32_t kDamageCollision = 1;
constexpr int32_t kDamageBullet = 2;
constexpr int32_t kDamageHit = 3;
constexpr int32_t kDamageExplosive = 5;

// Rows of the damage-scale table that receivers scale their damage with.
constexpr int32_t kDamageClassAircraft = 3;   // helicopters and airplanes
constexpr int32_t kDamageClassCharacter = 5;  // characters and pedestrians
constexpr int32_t kDamageClassCar = 6;        // cars and the boss helicopter

// Fire modes an owner puts in zrTurretFire's mask.
constexpr int32_t kFirePrimary = 1;   // the primary weapons, while the button is held
constexpr int32_t kFireFound = 2;     // the weapon named by zrTurretFind (2 or 4)
constexpr int32_t kFireFoundAlt = 4;
constexpr int32_t kFireAll = 16;      // every weapon (third mouse button)

// The pass in which zrHumanRender draws a vehicle's HUD.
constexpr int32_t kHudRenderPass = 31;

// A weapon mask addresses a turret when it is 0 (every weapon) or shares a bit with the turret's
// weapon bits.
inline bool WeaponMaskMatches(int32_t mask, int32_t weaponBits) {
    return mask == 0 || (mask & weaponBits) != 0;
}

// ---- control and presentation ------------------------------------------------------------------

// zrHumanInput: the human driver's input step, sent to its player's current vehicle.
struct zrHumanInput {
    float frameTime = 0.0f;      // seconds, as received with the user-input message
    uint8_t driverEnabled = 0;   // the sending driver's enabled flag

    zrHumanInput() { msg::zrHumanInput.Hash(); }
};

// zrHumanRender: draw the vehicle's HUD; vehicles draw only in kHudRenderPass.
struct zrHumanRender {
    zrCamera* camera = nullptr;  // the camera being drawn
    int32_t pass = 0;

    zrHumanRender() { msg::zrHumanRender.Hash(); }
};

// zrCarInput: a car's controls packed in four bytes.
//
//   byte 0: bits 0-5 throttle (0..4 in fifteenths), bit 6 lights toggle, bit 7 horn
//   byte 1: bits 0-3 brake (0..1 in fifteenths), bits 4-6 handbrake (0..1 in sevenths), bit 7 boost
//   byte 2: steering, -1..1 in 127ths as a signed byte
//   byte 3: bits 0-3 gear as a signed 4-bit value (-1 reverse), bits 4-5 input type, bit 6 respawn
//
// The setters clamp to what the field can say (a non-finite value counts as 0): throttle 0..4,
// brake and handbrake 0..1, steering -1..1, gear -8..7, input type 0..3. The setters keep the
// other fields.
struct zrCarInput {
    uint8_t bytes[4] = {0, 0, 0, 16};  // neutral, input type 1

    zrCarInput() { msg::zrCarInput.Hash(); }

    void SetThrottle(float value);
    void SetBrake(float value);
    void SetHandbrake(float value);
    void SetSteering(float value);
    void SetGear(int32_t gear);
    void SetInputType(int32_t type);
    void SetLightsToggle(bool on) { SetBit(0, 6, on); }
    void SetHorn(bool on) { SetBit(0, 7, on); }
    void SetBoost(bool on) { SetBit(1, 7, on); }
    void SetRespawn(bool on) { SetBit(3, 6, on); }

    float GetThrottle() const { return static_cast<float>(bytes[0] & 0x3F) / 15.0f; }
    float GetBrake() const { return static_cast<float>(bytes[1] & 0x0F) / 15.0f; }
    float GetHandbrake() const { return static_cast<float>((bytes[1] >> 4) & 0x07) / 7.0f; }
    float GetSteering() const { return static_cast<float>(static_cast<int8_t>(bytes[2])) * 0.007874016f; }
    int32_t GetGear() const;
    int32_t GetInputType() const { return (bytes[3] >> 4) & 0x03; }
    bool GetLightsToggle() const { return (bytes[0] & 0x40) != 0; }
    bool GetHorn() const { return (bytes[0] & 0x80) != 0; }
    bool GetBoost() const { return (bytes[1] & 0x80) != 0; }
    bool GetRespawn() const { return (bytes[3] & 0x40) != 0; }

    // The record as one little-endian int32 (for change detection), and back.
    int32_t AsInt() const;
    void SetFromInt(int32_t value);

    bool operator==(const zrCarInput& o) const;
    bool operator!=(const zrCarInput& o) const { return !(*this == o); }

private:
    void SetBit(int byte, int bit, bool on);
};

// zrServerCarInput: the server's relay of a car's input record to the clients.
struct zrServerCarInput {
    zrCarInput input;
    int32_t timeStamp = 0;  // the server's replay recorder time

    zrServerCarInput() { msg::zrServerCarInput.Hash(); }
};

// zrCarData: a car's physical state as the server sends it to the clients (the wire layout is the
// in-memory layout; the encoder and decoder below are the only way in and out of bytes).
struct zrCarData {
    float position[3] = {0, 0, 0};
    int8_t rotation[4] = {0, 0, 0, 0};          // x, y, z, w times 127
    int8_t velocityDirection[3] = {0, 0, 0};    // unit vector times 127
    uint8_t padding1 = 0;
    float speed = 0.0f;                          // length of the linear velocity
    int8_t angularDirection[3] = {0, 0, 0};     // unit vector times 127
    uint8_t padding2 = 0;
    float angularSpeed = 0.0f;
    uint16_t wheelRpm = 0;
    uint8_t hitPoints = 0;                       // 0 wrecked, else 1..255 (full)
    uint8_t boost = 0;                           // boost amount times 255

    zrCarData() { msg::zrCarData.Hash(); }
};

// zrSpecialMessage: switch a car's special (horn, police lights) on (1) or off (0).
struct zrSpecialMessage {
    uint8_t on = 0;

    zrSpecialMessage() { msg::zrSpecialMessage.Hash(); }
};

// ---- targets -------------------------------------------------------------------------------

// zrAITarget: an AI controller names its target to the entity it controls.
struct zrAITarget {
    int32_t target = 0;  // entity id, 0 none
    int32_t mode = 0;    // the controller sends 1

    zrAITarget() { msg::zrAITarget.Hash(); }
};

// zrAddTarget and zrDelTarget carry a zrEntityIdMessage (a checkpoint id).

// ---- damage and death --------------------------------------------------------------------------

// zrHitDamage: a melee blow to a character.
struct zrHitDamage {
    float damage = 0.0f;
    int32_t kind = 0;  // 1 from a combo move
    float force = 0.0f;
    Vector3 direction;          // zero from the sender
    float ragdollTime = 0.0f;   // seconds
    PhysicsBody* body = nullptr;  // the body struck

    zrHitDamage() { msg::zrHitDamage.Hash(); }
};

// ---- weapons -----------------------------------------------------------------------------------

// zrTurretFire: owners send the mask alone; a turret fills the placement for its weapon (mask 0).
struct zrTurretFire {
    int32_t mask = 0;
    Vector3 position;
    Quaternion rotation;  // identity
    Vector3 velocity;
    Vector3 aim;

    zrTurretFire() { msg::zrTurretFire.Hash(); }
};

// zrTurretTarget: a target for the turrets of the mask.
struct zrTurretTarget {
    int32_t target = 0;  // entity id, 0 none
    int32_t mask = 0;

    zrTurretTarget() { msg::zrTurretTarget.Hash(); }
};

// zrTurretAim: the aim direction in world coordinates for the selected weapon group.
struct zrTurretAim {
    Vector3 direction;
    int32_t mask = 0;

    zrTurretAim() { msg::zrTurretAim.Hash(); }
};

// zrTurretPosAim: a point to aim at.
struct zrTurretPosAim {
    Vector3 point;
    int32_t mask = 0;

    zrTurretPosAim() { msg::zrTurretPosAim.Hash(); }
};

// zrTurretFind: asked of each weapon in turn; the idlest matching turret writes itself in.
struct zrTurretFind {
    int32_t mask = 0;
    int32_t turret = 0;         // written by the answering turret
    float idleTime = -1.0f;     // best idle time so far, written by the answering turret

    zrTurretFind() { msg::zrTurretFind.Hash(); }
};

// zrTurretOrientation: a turret asks its parent where it is.
struct zrTurretOrientation {
    zrOrientation orientation;  // written by the receiver
    int32_t turret = 0;         // the asking turret

    zrTurretOrientation() { msg::zrTurretOrientation.Hash(); }
};

// ---- placement -------------------------------------------------------------------------------

// zrRespawnMessage: place a vehicle. The velocity is given in the rotation's frame.
struct zrRespawnMessage {
    Vector3 position;
    Quaternion rotation;  // identity
    Vector3 velocity;

    zrRespawnMessage() { msg::zrRespawnMessage.Hash(); }
};

// ---- pedestrians -------------------------------------------------------------------------------

// Modes of zrPedScript, as the mission editor names them.
enum zrPedMode : int32_t {
    kPedIdle = 0,
    kPedWalk = 1,
    kPedRun = 2,
    kPedDead = 3,
    kPedStandFire = 4,
    kPedWalkFire = 5,
    kPedRunFire = 6,
    kPedFire = 7,
    kPedLaunch = 8,
    kPedPray = 9,
    kPedAiTerrorist1 = 10,
};

// zrPedScript: what a mission node tells a scripted pedestrian; each value applies when its switch
// is set.
struct zrPedScript {
    uint8_t setMode = 0;
    int32_t mode = 0;
    uint8_t setAnimation = 0;
    const Animation* animation = nullptr;
    uint8_t setHealth = 0;
    float health = 0.0f;
    uint8_t setMaxHealth = 0;
    float maxHealth = 0.0f;
    int32_t target = 0;  // 0 keeps the current one

    zrPedScript() { msg::zrPedScript.Hash(); }
};

// ---- helicopters, airplanes, ships and the boss helicopter ---------------------------------------
// In-process records: the human input of an aircraft and its AI pilot both send them to the
// aircraft, which drops a record holding a number that is not finite (RecordIsFinite).

// zrChopperInput: the controls of a helicopter. Keys give 0 or 1; an AI pilot any value.
struct zrChopperInput {
    float mouseTurn = 0.0f;
    float mousePitch = 0.0f;
    float forward = 0.0f;
    float reverse = 0.0f;
    float left = 0.0f;
    float right = 0.0f;
    float up = 0.0f;    // keypad 1
    float down = 0.0f;  // keypad 0
    int32_t buttons = 0;

    // Button bits: fire held; the weapons of mask 2 and of mask 4 requested.
    static constexpr int32_t kFireHeld = 1;
    static constexpr int32_t kSecondary = 2;
    static constexpr int32_t kTertiary = 4;

    zrChopperInput() { msg::zrChopperInput.Hash(); }
    bool operator==(const zrChopperInput& o) const;
    bool operator!=(const zrChopperInput& o) const { return !(*this == o); }
};

// zrAirplaneInput: the controls of an airplane; the autopilot writes them too.
struct zrAirplaneInput {
    float throttle = 0.0f;  // 0..1; a record with 0 keeps the throttle in force
    float pitch = 0.0f;
    float roll = 0.0f;
    float yaw = 0.0f;
    int32_t autopilot = 0;  // 1 while the autopilot flies
    int32_t reserved[4] = {0, 0, 0, 0};
    uint8_t fire = 0;    // guns
    uint8_t rocket = 0;  // a rocket requested
    uint8_t pad[2] = {0, 0};

    zrAirplaneInput() { msg::zrAirplaneInput.Hash(); }
};

// zrShipInput: a ship's throttle and steering.
struct zrShipInput {
    float throttle = 0.0f;
    float steer = 0.0f;

    zrShipInput() { msg::zrShipInput.Hash(); }
};

// zrChopperData: where the boss helicopter is, and a value it keeps.
struct zrChopperData {
    Vector3 position;
    Quaternion rotation;  // identity
    int32_t value = 0;

    zrChopperData() { msg::zrChopperData.Hash(); }
};

// zrChopperRocket: the boss helicopter launches a rocket from the position.
struct zrChopperRocket {
    Vector3 position;

    zrChopperRocket() { msg::zrChopperRocket.Hash(); }
};

static_assert(sizeof(zrChopperInput) == 36 && sizeof(zrAirplaneInput) == 40 && sizeof(zrShipInput) == 8 &&
              sizeof(zrChopperData) == 32 && sizeof(zrChopperRocket) == 12);
static_assert(std::is_trivially_copyable_v<zrChopperInput> && std::is_trivially_copyable_v<zrAirplaneInput> &&
              std::is_trivially_copyable_v<zrShipInput> && std::is_trivially_copyable_v<zrChopperData> &&
              std::is_trivially_copyable_v<zrChopperRocket>);

// Every float of the record is finite.
bool RecordIsFinite(const zrChopperInput& r);
bool RecordIsFinite(const zrAirplaneInput& r);
bool RecordIsFinite(const zrShipInput& r);
bool RecordIsFinite(const zrChopperData& r);
bool RecordIsFinite(const zrChopperRocket& r);

static_assert(std::is_trivially_copyable_v<zrCarInput> && std::is_trivially_copyable_v<zrServerCarInput> &&
              std::is_trivially_copyable_v<zrCarData> && std::is_trivially_copyable_v<zrExtDamageMessage> &&
              std::is_trivially_copyable_v<zrTurretFire> && std::is_trivially_copyable_v<zrRespawnMessage> &&
              std::is_trivially_copyable_v<zrPedScript>);
static_assert(sizeof(zrTurretFire) == 56 && sizeof(zrRespawnMessage) == 40 && sizeof(zrTurretOrientation) == 44);

// ---- wire records --------------------------------------------------------------------------------

constexpr size_t kCarInputWireSize = 4;
constexpr size_t kServerCarInputWireSize = 8;
constexpr size_t kCarDataWireSize = 36;
static_assert(sizeof(zrCarInput) == kCarInputWireSize);
static_assert(sizeof(zrServerCarInput) == kServerCarInputWireSize);
static_assert(sizeof(zrCarData) == kCarDataWireSize);

// Each encoder writes exactly its wire size; each decoder takes a buffer of exactly that size and
// returns false (leaving *out alone) for any other size or a non-finite number.
void EncodeCarInput(const zrCarInput& record, uint8_t* out);
bool DecodeCarInput(const uint8_t* bytes, size_t size, zrCarInput* out);
void EncodeServerCarInput(const zrServerCarInput& record, uint8_t* out);
bool DecodeServerCarInput(const uint8_t* bytes, size_t size, zrServerCarInput* out);
void EncodeCarData(const zrCarData& record, uint8_t* out);
bool DecodeCarData(const uint8_t* bytes, size_t size, zrCarData* out);

// The state a zrCarData carries, unpacked.
struct CarNetState {
    Vector3 position;
    Quaternion rotation;
    Vector3 linearVelocity;
    Vector3 angularVelocity;
    float wheelRpm = 0.0f;
    float hitPoints = 0.0f;
    float boostAmount = 0.0f;
};

// Packs a car's state for maxHitPoints. The rotation is normalised first (a zero rotation goes as
// identity); a zero velocity goes as direction 0 with speed 0; wheelRpm is clamped to 0..65535,
// the boost amount to 0..1, the hit-point byte to 1..255 unless the hit points are 0 (or less).
// Non-finite inputs go as 0 (identity for the rotation).
zrCarData PackCarData(const CarNetState& state, float maxHitPoints);
// Unpacks a record for maxHitPoints. False (and *out untouched) when a float of the record is not
// finite. A rotation of four zero bytes unpacks as identity, a zero direction as a zero velocity.
bool UnpackCarData(const zrCarData& record, float maxHitPoints, CarNetState* out);

}  // namespace zr
