/*
 * Moves a boat over the water from a throttle and a steer value and keeps its turrets pointed
 * along an aim. OnHumanInput reads keys and mouse into a record and sends it to the ship itself as
 * a message; OnShipInput stores the two values, and Step uses them at each update. The weapon mask
 * and aim are not in that record: ReadHumanInput changes them directly. Step smooths speed and
 * steering, moves the body box through MoveOnWater and then sends the aim to the turrets. The box
 * holds the ship's pose, which the camera and render answers read.
 */
#include "vehicles/aircraft/ship.h"

#include <cmath>

#include "core/base/log.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/cam_mode.h"
#include "vehicles/aircraft/vehicle_types.h"
#include "vehicles/control_bindings.h"
#include "world/lights/ocean.h"
#include "world/physics/physics_runtime.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

namespace {

// The number keys 1, 2 and 3 (scan codes 2, 3 and 4) choose weapon masks 1, 2 and 4.
constexpr int32_t kKey1 = 2;
// A mouse movement of 200 turns the aim by an angle of 0.2.
constexpr float kAimPerPixel = 0.001f;

}  // namespace

// The lookup gives null when there are no ship types, so type_ may be null for the whole life of
// the ship.
zrShip::zrShip(WorldGame* game, const EntitySpawnParameters& spawn)
    : zrShip(game, spawn, ShipTypeList::Find(spawn.typeName)) {}

zrShip::zrShip(WorldGame* game, const EntitySpawnParameters& spawn, const VehicleType* type)
    : game_(game), type_(type), bodyBox_(Vector3(0.5f, 0.5f, 0.5f)) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrRespawnMessage, OnRespawn);
    ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnHumanInput);
    ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnHumanRender);
    ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnCamOrientation);
    ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnCamModeOverride);
    ZR_HANDLE_MESSAGE(msg::zrCamMode, OnCamMode);
    ZR_HANDLE_MESSAGE(msg::zrCamEdit, OnCamEdit);
    ZR_HANDLE_MESSAGE(msg::zrCamSave, OnCamSave);
    ZR_HANDLE_MESSAGE(msg::zrShipInput, OnShipInput);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    health = spawn.hitPoints;
    maxHealth = spawn.maxHitPoints;
    SetUpAircraftBody(bodyBox_, type_, this, kShipBodyCategory, kShipBodyCollide);
    // Also fills turretIds_. The turrets are known here by id only, and Step and the destructor
    // reach them through the registry.
    mesh_ = MakeAircraftModel(game_, type_, this, &turretIds_);
    SendSpawnPlace(this, spawn);
    weaponMask = 1;
}

zrShip::~zrShip() {
    ReleaseAircraftWeapons(Registry(), turretIds_, this);
}

// A ship that is not registered yet has no owner, so the game's registry stands in; null when
// there is no game either.
EntityRegistry* zrShip::Registry() const {
    if (GetOwner()) return GetOwner();
    return game_ ? game_->GetRegistry() : nullptr;
}

void zrShip::RemoveObjectFromOwner() {
    DestroyEntity();
}

void zrShip::OnRespawn(void* payload, int32_t size) {
    PlaceBoxFromRespawn(bodyBox_, payload, size);
}

// Returns a default record when there are no bindings, and leaves the weapon mask and aim as they
// were.
zrShipInput zrShip::ReadHumanInput() {
    zrShipInput r;
    ControlBindings* keys = VehicleControlBindings();
    if (!keys) return r;
    // The weapon group: a later key wins.
    const int32_t masks[3] = {1, 2, 4};
    // With keys 1 and 3 pressed together, the first pass sets mask 1 and the last one sets 4, so 4
    // remains.
    for (int32_t k = 0; k < 3; ++k)
        if (keys->WasCodePressed(kKey1 + k)) weaponMask = masks[k];
    // The mouse turns the aim: about the world's vertical, then about its own cross axis.
    float dx = 0.0f, dy = 0.0f;
    keys->GetMouseMovement(&dx, &dy);
    // Each aim is built on the one before, so a single NaN would spoil it for good.
    if (std::isfinite(dx) && std::isfinite(dy)) {
        weaponAim = weaponAim * Quaternion::FromAxisAngle(Vector3::UnitY, kAimPerPixel * dx);
        weaponAim = Quaternion::FromAxisAngle(Vector3::UnitX, -kAimPerPixel * dy) * weaponAim;
        // Repeated products drift away from unit length through rounding; this pulls the aim back
        // each time.
        weaponAim.Normalize();
    }
    // Forward is a graded value, reverse is on or off: forward at 1 with reverse held gives 1 - 1
    // = 0, reverse alone gives -1.
    r.throttle = keys->GetValue(u"ForwardKey") - (keys->IsActive(u"ReverseKey") ? 1.0f : 0.0f);
    r.steer = (keys->IsActive(u"RightKey") ? 1.0f : 0.0f) - keys->GetValue(u"LeftKey");
    return r;
}

// Ignores its payload. The record goes through HandleMessage instead of straight into the fields,
// so local input passes the same checks as a zrShipInput sent from elsewhere.
void zrShip::OnHumanInput(void* payload, int32_t size) {
    if (health == 0.0f) return;
    zrShipInput r = ReadHumanInput();
    HandleMessage(msg::zrShipInput.Hash(), &r, static_cast<int32_t>(sizeof r), 0);
}

// The values stay in force until the next accepted record. They are not limited to a range here,
// so a throttle of 1 is what stands for the full speed of 250 in Step.
void zrShip::OnShipInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrShipInput))) return;
    const auto* r = static_cast<const zrShipInput*>(payload);
    if (!RecordIsFinite(*r)) return;
    throttle = r->throttle;
    steer = r->steer;
}

void zrShip::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = GetPosition();
    o->rotation = GetRotation();
}

void zrShip::OnCamOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamOrientation))) return;
    auto* o = static_cast<zrCamOrientation*>(payload);
    o->position = GetPosition();
    o->rotation = GetRotation();
    // The hull's rotation with the aim on top, while rotation above is the hull alone; the two are
    // equal when the aim is the identity.
    o->heading = GetRotation() * weaponAim;
}

void zrShip::OnCamMode(void* payload, int32_t size) {
    AnswerTypeCamMode(type_, payload, size);
}

void zrShip::OnCamEdit(void* payload, int32_t size) {
    AnswerTypeCamEdit(type_, payload, size);
}

void zrShip::OnCamSave() {
    SaveTypeCameras(type_);
}

void zrShip::OnUpdate(void* payload, int32_t size) {
    Step(StepTimeOf(payload, size));
}

void zrShip::Step(float dt) {
    // 1. The speed follows the throttle, half of the way a second (as the airplane's does): the boat
    // gets under way within seconds on Up and slows in the water without it.
    localVelocity = LerpVector3(localVelocity, Vector3(0.0f, 0.0f, -250.0f * throttle), ClampFloat(0.5f * dt, 0.0f, 1.0f));
    // 2. The steering, smoothed.
    smoothedSteer += ClampFloat(dt, 0.0f, 1.0f) * (steer - smoothedSteer);
    // 3. The hull turns about its own vertical, faster with speed.
    Quaternion q = GetRotation();
    Vector3 P = GetPosition();
    // The rate at full steer is 0.1 at rest and 250 * 0.0008 + 0.1 = 0.3 at full speed, so a boat
    // lying still can turn too.
    q.PreMultiplyAxisAngle(Vector3::UnitY, (localVelocity.Length() * 0.0008f + 0.1f) * smoothedSteer * dt);
    q.Normalize();
    // 4. Move, on the water.
    const Vector3 next = P + q.Rotate(localVelocity) * dt;
    // The move uses the rotation just turned. If the result is not finite the ship keeps its
    // position, though the hull still turns.
    if (IsFinite(next)) P = MoveOnWater(P, next);
    bodyBox_.SetPosition(P);
    bodyBox_.SetOrientation(q);
    // 5. The chosen weapons follow the aim.
    zrTurretAim aim;
    // The third row of the aim's matrix is a direction relative to the hull, and q takes it into
    // the world. The weapons therefore swing with the hull when it turns.
    aim.direction = q.Rotate(RotationRows::FromQuaternion(weaponAim).Row(2));
    aim.mask = weaponMask;
    SendToTurrets(Registry(), turretIds_, msg::zrTurretAim, &aim, static_cast<int32_t>(sizeof aim));
}

Vector3 zrShip::MoveOnWater(const Vector3& from, const Vector3& to) {
    if (!water_) water_ = std::make_unique<WaterSurfaces>(Registry());
    float here = 0.0f;
    if (!water_->HeightAt(from.x, from.z, &here)) {
        if (!toldAground_)
            LogMessage("zrShip %d: no water under it at %.0f %.0f %.0f; it stays there", GetId(), from.x, from.y,
                       from.z);
        toldAground_ = true;
        // Dropped at each step on dry land, so the throttle cannot build up speed there.
        localVelocity = Vector3(0.0f, 0.0f, 0.0f);
        return from;
    }
    // The whole move, else the part of it along one world axis that stays on the water: a boat that
    // meets the shore at an angle slides along it, one that runs straight at it stays.
    const Vector3 tries[3] = {to, Vector3(to.x, from.y, from.z), Vector3(from.x, from.y, to.z)};
    for (const Vector3& at : tries) {
        float height = 0.0f;
        if (water_->HeightAt(at.x, at.z, &height)) return Vector3(at.x, height, at.z);
    }
    // No try found water: the ship keeps its x and z but still takes the surface height there. Its
    // speed is kept, unlike on dry land, so it moves off once the hull points back to water.
    return Vector3(from.x, here, from.z);
}

void zrShip::OnVisTest(void* payload, int32_t size) {
    AnswerBoxVisibility(bodyBox_, mesh_.get(), payload, size);
}

void zrShip::OnRender(void* payload, int32_t size) {
    RenderAircraftModel(mesh_.get(), PlacementMatrix(GetRotation(), GetPosition()), payload, size);
}

}  // namespace zr
