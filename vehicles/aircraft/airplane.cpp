/*
 * Flies one airplane by moving its body box directly, without physics forces. Keys or the
 * autopilot fill one control record, and each update smooths that record, turns it into speed and
 * rotation and writes the new place back to the box, which holds the only copy of position and
 * rotation. Two rays serve as the autopilot's senses: it tests them during the step, and their
 * contacts come back through the contact handler as a timer and a flag. Message handlers have to
 * be registered before the spawn place is sent, and the rays work only while the airplane is in a
 * scene.
 */
#include "vehicles/aircraft/airplane.h"

#include <cmath>

#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/cam_mode.h"
#include "vehicles/aircraft/vehicle_types.h"
#include "vehicles/control_bindings.h"
#include "world/physics/physics_messages.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

namespace {

constexpr int32_t kKeyMouse0 = 255;
constexpr int32_t kKeyMouse1 = 256;
// The number keys 1 .. 9 and 0 (scan codes 2 .. 11) set the throttle to 0.1 .. 1.0.
constexpr int32_t kFirstNumberKey = 2;

Vector3 ThirdRow(const Quaternion& q) {
    return RotationRows::FromQuaternion(q).Row(2);
}

// Zero gives zero, so a levelling error with no part about the Z axis produces no correction.
float Sign(float v) {
    return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f;
}

}  // namespace

zrAirplane::zrAirplane(WorldGame* game, const EntitySpawnParameters& spawn)
    : zrAirplane(game, spawn, AirplaneTypeList::Find(spawn.typeName)) {}

// The order matters: the handlers come first because the spawn place at the end arrives as a
// message, and the body box gets its shape and owner before it is placed.
zrAirplane::zrAirplane(WorldGame* game, const EntitySpawnParameters& spawn, const VehicleType* type)
    : game_(game), type_(type), bodyBox_(Vector3(0.5f, 0.5f, 0.5f)), obstacleRay_(1.0f), fireRay_(1.0f) {
    ZR_HANDLE_MESSAGE(msg::zrAITarget, OnAITarget);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrRespawnMessage, OnRespawn);
    ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnHumanInput);
    ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnHumanRender);
    ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnCamOrientation);
    ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnCamModeOverride);
    ZR_HANDLE_MESSAGE(msg::zrCamMode, OnCamMode);
    ZR_HANDLE_MESSAGE(msg::zrCamEdit, OnCamEdit);
    ZR_HANDLE_MESSAGE(msg::zrCamSave, OnCamSave);
    ZR_HANDLE_MESSAGE(msg::zrAirplaneInput, OnAirplaneInput);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    health = spawn.hitPoints;
    maxHealth = spawn.maxHitPoints;
    SetUpAircraftBody(bodyBox_, type_, this, kAirplaneBodyCategory, kAirplaneBodyCollide);
    // Both rays are set up as probes, so they stay out of the world's pairwise pass and collide
    // only when the autopilot tests them.
    SetUpAircraftObject(obstacleRay_, this, kAirplaneRayCategory, kAirplaneRayCollide, true);
    SetUpAircraftObject(fireRay_, this, kAirplaneRayCategory, kAirplaneRayCollide, true);
    mesh_ = MakeAircraftModel(game_, type_, this, &turretIds_);
    SendSpawnPlace(this, spawn);
    control.throttle = 0.0f;
    smoothedPitch = smoothedRoll = smoothedYaw = 0.0f;
    obstacleTimer = evadeTimer = rocketTimer = 0.0f;
}

// The physics objects are members, so they leave the world before they are destroyed. The turrets
// are released while this object still exists to be compared with their owner.
zrAirplane::~zrAirplane() {
    RemoveFromPhysics(&bodyBox_);
    RemoveFromPhysics(&obstacleRay_);
    RemoveFromPhysics(&fireRay_);
    ReleaseAircraftWeapons(Registry(), turretIds_, this);
}

// The registry that holds the airplane comes first; the game's registry serves an airplane that is
// in none.
EntityRegistry* zrAirplane::Registry() const {
    if (GetOwner()) return GetOwner();
    return game_ ? game_->GetRegistry() : nullptr;
}

Vector3 zrAirplane::NoseDirection() const {
    return ThirdRow(GetRotation()) * -1.0f;
}

// ---- messages --------------------------------------------------------------------------------------

void zrAirplane::OnAITarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrAITarget))) return;
    const auto* m = static_cast<const zrAITarget*>(payload);
    aiTarget = m->target;
    aiMode = m->mode;
}

void zrAirplane::RemoveObjectFromOwner() {
    DestroyEntity();
}

void zrAirplane::OnRespawn(void* payload, int32_t size) {
    PlaceBoxFromRespawn(bodyBox_, payload, size);
}

zrAirplaneInput zrAirplane::ReadHumanInput() const {
    zrAirplaneInput r;
    ControlBindings* keys = VehicleControlBindings();
    if (!keys) return r;
    // Opposite keys are subtracted, so holding both cancels out.
    r.pitch = keys->GetValue(u"ReverseKey") - keys->GetValue(u"ForwardKey");
    r.roll = keys->GetValue(u"RightKey") - keys->GetValue(u"LeftKey");
    r.yaw = (keys->IsCodeHeld(kKeyPeriod) ? 1.0f : 0.0f) - (keys->IsCodeHeld(kKeyComma) ? 1.0f : 0.0f);
    r.throttle = 0.0f;
    // The highest held key wins, since later rounds overwrite earlier ones: with 3 and 7 held, the
    // round k = 6 leaves 0.7. Key 0 is the tenth code and gives 1.0.
    for (int32_t k = 0; k < 10; ++k)
        if (keys->IsCodeHeld(kFirstNumberKey + k)) r.throttle = 0.1f * static_cast<float>(k + 1);
    r.autopilot = 0;
    // The guns follow the held button, while a rocket needs a fresh press.
    r.fire = keys->IsCodeHeld(kKeyMouse0) ? 1 : 0;
    r.rocket = keys->WasCodePressed(kKeyMouse1) ? 1 : 0;
    return r;
}

void zrAirplane::OnHumanInput(void* payload, int32_t size) {
    if (health == 0.0f) return;
    zrAirplaneInput r = ReadHumanInput();
    // Keys take the same message path as any other sender of airplane input, so the checks and the
    // throttle rule there apply to them too.
    HandleMessage(msg::zrAirplaneInput.Hash(), &r, static_cast<int32_t>(sizeof r), 0);
}

void zrAirplane::OnAirplaneInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrAirplaneInput))) return;
    const auto* r = static_cast<const zrAirplaneInput*>(payload);
    // One bad number drops the whole record. If it got through, the smoothing in Step would carry
    // it on from update to update.
    if (!RecordIsFinite(*r)) return;
    // A released throttle key keeps the throttle in force.
    const float kept = control.throttle;
    // A throttle of 0 means no change: after 0.7, a record with 0 leaves 0.7 in force. The lowest
    // value the keys can order is therefore 0.1.
    control = *r;
    if (r->throttle == 0.0f) control.throttle = kept;
}

void zrAirplane::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = GetPosition();
    o->rotation = GetRotation();
    // The velocity is kept in the airplane's own axes and is turned into world axes for the asker.
    o->extra = o->rotation.Rotate(localVelocity);
}

void zrAirplane::OnCamOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamOrientation))) return;
    auto* o = static_cast<zrCamOrientation*>(payload);
    o->position = GetPosition();
    o->rotation = o->heading = GetRotation();
}

void zrAirplane::OnCamMode(void* payload, int32_t size) {
    AnswerTypeCamMode(type_, payload, size);
}

void zrAirplane::OnCamEdit(void* payload, int32_t size) {
    AnswerTypeCamEdit(type_, payload, size);
}

void zrAirplane::OnCamSave() {
    SaveTypeCameras(type_);
}

void zrAirplane::OnSceneAdd() {
    inScene_ = true;
    AddToPhysics(game_, &bodyBox_);
    AddToPhysics(game_, &obstacleRay_);
    AddToPhysics(game_, &fireRay_);
    // The rays enter the world disabled; TestProbe enables them just for the length of a test.
    obstacleRay_.Disable();
    fireRay_.Disable();
}

void zrAirplane::OnSceneDel() {
    inScene_ = false;
    RemoveFromPhysics(&bodyBox_);
    RemoveFromPhysics(&obstacleRay_);
    RemoveFromPhysics(&fireRay_);
}

void zrAirplane::OnVisTest(void* payload, int32_t size) {
    AnswerBoxVisibility(bodyBox_, mesh_.get(), payload, size);
}

void zrAirplane::OnRender(void* payload, int32_t size) {
    RenderAircraftModel(mesh_.get(), PlacementMatrix(GetRotation(), GetPosition()), payload, size);
}

void zrAirplane::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    // Refusing the contact keeps it from pushing anything. The airplane only takes note of which
    // of its rays was hit.
    c->accept = 0;
    // Lasts half a second beyond the latest hit, so the climb does not stop the moment the ray
    // comes free.
    if (c->self == &obstacleRay_) obstacleTimer = 0.5f;
    if (c->self == &fireRay_) lineClear = 0;
}

void zrAirplane::OnDamage(void* payload, int32_t size) {
    // The wreck flies on; its autopilot fires no more.
    bool killed = dead != 0;
    // The helper works on a bool, so the flag is copied out before the call and back after it.
    // Explosions are placed at the airplane's position, not at the point of the hit.
    TakeAircraftDamage(game_, Registry(), GetId(), killListeners_, GetPosition(), payload, size, &health, &killed,
                       &explosions_);
    dead = killed ? 1 : 0;
}

void zrAirplane::OnAddEntityListener(void* payload, int32_t size) {
    killListeners_.OnAdd(payload, size);
}

void zrAirplane::OnDelEntityListener(void* payload, int32_t size) {
    killListeners_.OnDel(payload, size);
}

// ---- the update step ---------------------------------------------------------------------------------

void zrAirplane::OnUpdate(void* payload, int32_t size) {
    // An unusable step time becomes 0: the turrets still get their orders, but smoothing, speed,
    // rotation and position stay as they are.
    Step(StepTimeOf(payload, size));
}

bool zrAirplane::Autopilot(float dt) {
    EntityRegistry* registry = Registry();
    // A target that no longer answers counts as none.
    zrOrientation target;
    // Returning before the first write leaves the control record as the player's input set it.
    if (aiTarget == 0 || !QueryEntityOrientation(registry, static_cast<uint32_t>(aiTarget), &target, 0)) return false;
    // 1. Where the airplane is.
    const Quaternion q = GetRotation();
    const Matrix4 W = PlacementMatrix(q, GetPosition());
    const Vector3 P = W.GetTranslation();
    obstacleTimer -= dt;
    // 2. An obstacle below the nose, as far ahead as two seconds of flight.
    const Vector3 f = W.Row(2) * -1.0f;
    // At a speed of 2500 the ray is 5000 long. An airplane at rest gets no ray, as a length of 0
    // has nothing to test.
    const float obstacleLength = 2.0f * localVelocity.Length();
    if (inScene_ && obstacleLength > 0.0f && std::isfinite(obstacleLength)) {
        obstacleRay_.SetLength(obstacleLength);
        // The direction is lowered by 0.15 before it is normalized, so the ray meets rising ground
        // ahead before the nose points at it.
        obstacleRay_.Set(P, Vector3(f.x, f.y - 0.15f, f.z).Normalized());
        TestProbe(obstacleRay_);
    }
    // 3. The goal.
    Vector3 goal = evadeTimer > 0.0f ? evadePoint : target.position;
    // A goal this high makes the airplane pull up while it keeps heading for the same x and z.
    if (obstacleTimer > 0.0f) goal.y = 1000000.0f;
    // 4. The goal in the airplane's own axes.
    const Vector3 l = Vector3::TransformPoint(goal, W.InverseRigid());
    control.autopilot = 1;
    // Pitch and roll are full deflection to one side or the other, never in between. Once the nose
    // is about on the goal they flip from step to step, and the smoothing in Step averages them
    // towards 0.
    control.roll = l.x < 0.0f ? 1.0f : -1.0f;
    control.pitch = l.y > 0.0f ? 1.0f : -1.0f;
    // 5. Evasion.
    evadeTimer -= dt;
    // Ahead is negative z, so with a mode other than 0 this holds for a goal nearer than 2000
    // ahead or already behind; with mode 0 it holds only for one behind. The timer runs from 5
    // down to -5: about five seconds towards the evasion point, then five more before the next
    // break.
    if (evadeTimer <= -5.0f && l.z > (aiMode != 0 ? -2000.0f : 0.0f)) {
        if (aiMode != 0) {
            // The y part is never negative, so the evasion point does not lie below the goal. It
            // is used from the next step on, as this step's steering is already decided.
            Vector3 r(RandomRange(-1.0f, 1.0f), RandomRange(0.0f, 1.0f), RandomRange(-1.0f, 1.0f));
            r.Normalize();
            evadePoint = goal + r * 50000.0f;
            evadeTimer = 5.0f;
            control.throttle = 1.0f;
        } else {
            // Throttles back to 0.1 to turn when the goal is less than 5000 behind and more than
            // 100 off the axis in total; otherwise full throttle.
            control.throttle = l.z < 5000.0f && std::fabs(l.y) + std::fabs(l.x) > 100.0f ? 0.1f : 1.0f;
        }
    } else {
        control.throttle = 1.0f;
    }
    // 6. The weapons, decided again below.
    rocketTimer -= dt;
    // Cleared each step, so a rocket order lasts for one step only.
    control.fire = 0;
    control.rocket = 0;
    // 7. Fire when the line to the goal has been clear a while.
    if (evadeTimer <= -1.0f && obstacleTimer < -0.5f && std::fabs(smoothedPitch) < 0.75f &&
        std::fabs(smoothedRoll) < 0.75f) {
        // Assumes a clear line; a contact during the test below resets the flag through OnContact.
        // This point is reached only when the last obstacle hit is over a second old, as its timer
        // has to fall from 0.5 to below -0.5, and when the smoothed pitch and roll show that the
        // nose has settled.
        lineClear = 1;
        const float length = (goal - P).Length();
        // A ray of no length tests nothing.
        if (inScene_ && length > 0.0f && std::isfinite(length)) {
            fireRay_.SetLength(length);
            fireRay_.Set(P, f);
            TestProbe(fireRay_);
        }
        if (lineClear) {
            aimTime += dt;
            // The guns start after half a second of clear line and rockets after three, then one
            // every 5 to 10 seconds. Losing the line or the aim starts the count again.
            if (aimTime > 0.5f) control.fire = 1;
            if (aimTime > 3.0f && rocketTimer <= 0.0f) {
                control.rocket = 1;
                rocketTimer = RandomRange(5.0f, 10.0f);
            }
        } else {
            aimTime = 0.0f;
        }
    } else {
        aimTime = 0.0f;
    }
    // A wreck fires nothing.
    if (dead) control.fire = control.rocket = 0;
    return true;
}

// The autopilot runs before the weapons and the smoothing, so its orders take effect in the same
// step. Speed closes half of dt of its gap per step: from rest at full throttle with dt 0.02, the
// goal is -2500 along z and the first step reaches -25.
void zrAirplane::Step(float dt) {
    EntityRegistry* registry = Registry();
    // 1. The turrets follow the AI's target.
    TargetTurrets(registry, turretIds_, aiTarget);
    // 2. The autopilot.
    Autopilot(dt);
    // 3. Guns and rockets.
    if (control.fire) FireTurrets(registry, turretIds_, 1);
    // The guns' order goes to the whole turret list, the rocket's to a single turret, so one order
    // does not empty them all.
    if (control.rocket) FireFoundTurret(registry, turretIds_, 4);
    // 4. The inputs, smoothed.
    const float k = ClampFloat(5.0f * dt, 0.0f, 1.0f);
    // With dt 0.02 the factor is 0.1, a tenth of the remaining gap per step. From dt 0.2 on it is
    // held at 1, so a long step lands on the input and does not overshoot.
    smoothedPitch += k * (control.pitch - smoothedPitch);
    smoothedRoll += k * (control.roll - smoothedRoll);
    smoothedYaw += k * (control.yaw - smoothedYaw);
    // 5. The speed follows the throttle.
    localVelocity = LerpVector3(localVelocity, Vector3(0.0f, 0.0f, -2500.0f * control.throttle), 0.5f * dt);
    // 6. - 8. Turn.
    Quaternion q = GetRotation();
    Vector3 P = GetPosition();
    if (control.autopilot) {
        // Levelling waits until the nose has nearly settled, so it does not work against a hard
        // turn.
        if (std::fabs(smoothedPitch) < 0.75f && std::fabs(smoothedRoll) < 0.75f) {
            // Level the wings: the roll that brings the body to the level rotation of its heading.
            Matrix4 level;
            MakeOrientationFromDirection(ThirdRow(q), &level);
            Quaternion L = Quaternion::FromMatrix(level);
            // What is left of the rotation once the level one is taken out: the error to undo.
            Quaternion d = q * L.Conjugate();
            d.Normalize();
            Vector3 axis;
            float angle = 0.0f;
            QuaternionToAxisAngle(d, &axis, &angle);
            // A bank of a quarter turn gives 1 before the limit. With dt 0.02 the limit is 0.05
            // radians, so the wings come level over many steps.
            const float c = ClampFloat(-Sign(axis.z) * angle * 2.0f / kPi, -2.5f * dt, 2.5f * dt);
            q.PreMultiplyAxisAngle(Vector3::UnitZ, c);
        }
        q.PreMultiplyAxisAngle(Vector3::UnitX, dt * smoothedPitch);
        // Under the autopilot the roll input turns about Y, a flat turn towards the goal, and the
        // yaw input is not used. Under the keys below, the same input banks about Z.
        q.PreMultiplyAxisAngle(Vector3::UnitY, dt * smoothedRoll);
    } else {
        q.PreMultiplyAxisAngle(Vector3::UnitX, dt * smoothedPitch);
        q.PreMultiplyAxisAngle(Vector3::UnitZ, 2.5f * dt * smoothedRoll);
        q.PreMultiplyAxisAngle(Vector3::UnitY, 0.5f * dt * smoothedYaw);
    }
    // 9. Move.
    q.Normalize();
    const Vector3 next = P + q.Rotate(localVelocity) * dt;
    // A position that overflows is dropped and the airplane stays in place for this step, though
    // its rotation is still updated.
    if (IsFinite(next)) P = next;
    bodyBox_.SetPosition(P);
    bodyBox_.SetOrientation(q);
    // 10. The turrets look along the body.
    zrTurretAim aim;
    aim.direction = ThirdRow(q);
    aim.mask = 0;
    SendToTurrets(registry, turretIds_, msg::zrTurretAim, &aim, static_cast<int32_t>(sizeof aim));
}

}  // namespace zr
