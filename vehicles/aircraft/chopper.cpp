/*
 * Runs one helicopter through messages: handlers store what arrives, and each update message
 * drives Step, which reads that state. Input records end up in control, whether read from the keys
 * or sent by a pilot, and stay in force until the next one. Step tests its shapes itself, and
 * OnContact writes the results into the lock, the aim point and the velocities, so the steps
 * before and after a test depend on its place. Health of exactly zero is the destroyed state: Step
 * then runs CrashStep until finished is set, and OnRespawn puts the helicopter back into flight.
 */
#include "vehicles/aircraft/chopper.h"

#include <algorithm>
#include <cmath>

#include "core/base/format.h"
#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/math/camera/camera.h"
#include "core/math/matrix.h"
#include "core/math/orientation.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/video/sprite_renderer.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "vehicles/cam_mode.h"
#include "gui/fonts/font_table.h"
#include "vehicles/aircraft/vehicle_types.h"
#include "vehicles/car/car_hud.h"
#include "vehicles/control_bindings.h"
#include "world/physics/physics_messages.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

// Indexed by ChopperHudTexture, so both lists must change together; an entry moved in one alone
// makes DrawHud put the wrong picture in a place.
const char16_t* const kChopperHudTextureFiles[kChopperHudTextureCount] = {
    u"HUD_Weapons.ZRT",   u"HUD_Life.ZRT",       u"HUD_Radar.ZRT",  u"HUD_RadarSearch.ZRT",
    u"MapMask.ZRT",       u"HUD_EnergyHeat.ZRT", u"HUD_Health.ZRT", u"HUD_GunHeat.ZRT",
};
// Must equal the Name in kHudFontDefinition. Otherwise the lookup in CreateDeviceResources would
// not find the font that the definition made.
const char16_t* const kChopperHudFont = u"zrChopperHUD";

namespace {

// Sprite placements of the HUD (corner of the sprite, and of the screen).
constexpr int32_t kTopLeft = 9;
constexpr int32_t kBottomLeft = 12;
constexpr int32_t kCentre = 18;
constexpr int32_t kBottomRight = 36;
const ColorF kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// The face the HUD asks for, at 20 points.
constexpr const char* kHudFontDefinition =
    "<Fonts><Font Name=\"zrChopperHUD\" Font=\"Mekanik LET Plain:\" Size=\"20\"/></Fonts>";

// Asked afresh on each call, not cached, because the destructor compares the result with the
// device that made the sound.
AudioDevice* CurrentAudioDevice() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

// The body's local +Z axis in world space, which points to the tail; NoseDirection negates it.
Vector3 ThirdRow(const Quaternion& q) {
    return RotationRows::FromQuaternion(q).Row(2);
}

RectF FullRect(const Texture& t) {
    return RectF{0.0f, 0.0f, t.GetImageWidth(), t.GetImageHeight()};
}

// Pre-multiplying by r: r first, then q (a turn about the body's own axis).
Quaternion Pre(const Vector3& axis, float angle, const Quaternion& q) {
    return Quaternion::FromAxisAngle(axis, angle) * q;
}

}  // namespace

// ---- construction --------------------------------------------------------------------------------

zrChopper::zrChopper(WorldGame* game, const EntitySpawnParameters& spawn)
    : zrChopper(game, spawn, ChopperTypeList::Find(spawn.typeName)) {}

// A null type is allowed: respawning then gives zero health, and the local velocity no longer
// follows the axes.
zrChopper::zrChopper(WorldGame* game, const EntitySpawnParameters& spawn, const ChopperType* type)
    : game_(game), type_(type), bodyBox_(Vector3(0.5f, 0.5f, 0.5f)), targetSphere_(kChopperSphereRadius),
      aimRay_(kChopperAimLength) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrRespawnMessage, OnRespawn);
    ZR_HANDLE_MESSAGE(msg::zrHumanInput, OnHumanInput);
    ZR_HANDLE_MESSAGE(msg::zrHumanRender, OnHumanRender);
    ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnCamOrientation);
    ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnCamModeOverride);
    ZR_HANDLE_MESSAGE(msg::zrCamMode, OnCamMode);
    ZR_HANDLE_MESSAGE(msg::zrCamEdit, OnCamEdit);
    ZR_HANDLE_MESSAGE(msg::zrCamSave, OnCamSave);
    ZR_HANDLE_MESSAGE(msg::zrChopperInput, OnChopperInput);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    Build(spawn);
}

// The three shapes are set up even when no device exists, since flight and collision need only
// them.
void zrChopper::Build(const EntitySpawnParameters& spawn) {
    CreateDeviceResources();
    SetUpGeometry();
    lives = 3;
    ClearLock();
    control = zrChopperInput();
    health = spawn.hitPoints;
    maxHealth = spawn.maxHitPoints;
    SendSpawnPlace(this, spawn);
}

void zrChopper::CreateDeviceResources() {
    VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
    if (video) {
        // Each file takes one slot in order, even when its load gives null, so the enum's indices
        // stay right and DrawHud can skip the gap.
        for (const char16_t* file : kChopperHudTextureFiles)
            hudTextures_.emplace_back(video->LoadResource(file));
        mapMaskShader_.reset(video->CreateShader(u"zrSprite_MapMask.ZRS"));
        // One font for every helicopter, made by face name.
        if (GetFontTable().find(WStringView(kChopperHudFont)) == GetFontTable().end())
            ReadFontDefinitions(kHudFontDefinition, video);
        // The turret list is handed over here to be filled; with no video device it stays empty
        // and the turret calls in Step have nobody to address.
        mesh_ = MakeAircraftModel(game_, type_, this, &turretIds_);
    }
    AudioDevice* audio = CurrentAudioDevice();
    if (audio && type_) {
        // Remembered with the sound so that the destructor can tell whether the maker is still the
        // engine's device.
        audio_ = audio;
        engineSound_ = audio->CreateSound(type_->engineSoundFile, true, false);
        if (engineSound_) {
            engineSound_->SetDistances(575.0f, 5750.0f);
            GameEffectsSoundGroup().AddMember(engineSound_);
        }
    }
}

void zrChopper::SetUpGeometry() {
    SetUpAircraftBody(bodyBox_, type_, this, kChopperBodyCategory, kChopperBodyCollide);
    SetUpAircraftObject(targetSphere_, this, kChopperSphereCategory, kChopperSphereCollide, true);
    SetUpAircraftObject(aimRay_, this, kChopperRayCategory, kChopperRayCollide, true);
}

// The shapes are members and physics was given their addresses, so they must be taken out before
// they die. This also runs after OnSceneDel has already removed them.
zrChopper::~zrChopper() {
    RemoveFromPhysics(&bodyBox_);
    RemoveFromPhysics(&targetSphere_);
    RemoveFromPhysics(&aimRay_);
    ReleaseAircraftWeapons(Registry(), turretIds_, this);
    // The sound goes back to the device that made it, while that is still the engine's.
    if (engineSound_ && audio_ && audio_ == CurrentAudioDevice()) {
        engineSound_->Stop();
        audio_->DestroySound(engineSound_);
    }
    engineSound_ = nullptr;
}

// Prefers the registry that owns this entity and falls back to the game's, which covers times
// without an owner. The result can be null, so callers that use it directly check it first.
EntityRegistry* zrChopper::Registry() const {
    if (GetOwner()) return GetOwner();
    return game_ ? game_->GetRegistry() : nullptr;
}

// ---- placement and answers ---------------------------------------------------------------------------

void zrChopper::RemoveObjectFromOwner() {
    DestroyEntity();
}

// A short or non-finite payload changes nothing, not even the life count. A good one costs a life
// (3 becomes 2) and clears motion, crash state and controls. The lock fields are left alone, but
// with control reset the fire bit is off, so LockHolds fails until the button is pressed again.
void zrChopper::OnRespawn(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRespawnMessage))) return;
    const auto* m = static_cast<const zrRespawnMessage*>(payload);
    if (!IsFinite(m->position) || !IsFinite(m->rotation)) return;
    position = m->position;
    bodyRotation = m->rotation;
    bodyRotation.Normalize();
    visualRotation = bodyRotation;
    localVelocity = Vector3();
    externalVelocity = Vector3();
    const float start = type_ ? type_->startHealth : 0.0f;
    // Both come from the type here, replacing the spawn parameters' values that Build stored.
    health = maxHealth = start;
    finished = 0;
    crashTime = 0.0f;
    crashed_ = false;
    control = zrChopperInput();
    --lives;
    throttleAxis = strafeAxis = climbAxis = 0.0f;
    lean = smoothedThrottle = smoothedStrafe = 0.0f;
    // Comes after the assignments above because it reads position and visualRotation.
    PlaceBodyBox();
}

Vector3 zrChopper::GetWorldVelocity() const {
    return externalVelocity + bodyRotation.Rotate(localVelocity);
}

Vector3 zrChopper::NoseDirection() const {
    return ThirdRow(bodyRotation) * -1.0f;
}

// Reports the tilted rotation that is drawn, while OnTarget reports the body rotation without the
// tilt.
void zrChopper::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = position;
    o->rotation = visualRotation;
    o->extra = GetWorldVelocity();
}

// Forward throttle is negative, so the minimum tips the view only in forward flight: a smoothed
// throttle of -1 gives -0.4 rad, about 23 degrees nose down, and +1 gives 0. The half turn about
// the body's own Y axis is needed because local +Z points to the tail; after it, +Z looks along
// the nose.
void zrChopper::OnCamOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrCamOrientation))) return;
    auto* o = static_cast<zrCamOrientation*>(payload);
    const Quaternion pitched = Pre(Vector3::UnitX, std::min(0.0f, 0.4f * smoothedThrottle), bodyRotation);
    const Quaternion q = Pre(Vector3::UnitY, kPi, pitched);
    o->position = position;
    o->rotation = q;
    o->heading = q;
    // Leaves out externalVelocity, so pushes from obstacles don't show up in the velocity the
    // camera gets.
    o->velocity = pitched.Rotate(localVelocity);
}

void zrChopper::OnCamMode(void* payload, int32_t size) {
    AnswerTypeCamMode(type_, payload, size);
}

void zrChopper::OnCamEdit(void* payload, int32_t size) {
    AnswerTypeCamEdit(type_, payload, size);
}

void zrChopper::OnCamSave() {
    SaveTypeCameras(type_);
}

void zrChopper::OnTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    t->position = position;
    t->rotation = bodyRotation;
    t->velocity = GetWorldVelocity();
    // A wreck answers -1. Another helicopter's LockHolds drops a lock on that value, and its
    // OnContact can't choose it, as -1 never beats the cleared priority of 0. The test is for
    // exactly zero, so whatever lowers health must stop there: a negative value would count as
    // alive.
    t->priority = health != 0.0f ? 1.0f : -1.0f;
}

void zrChopper::OnAddEntityListener(void* payload, int32_t size) {
    killListeners_.OnAdd(payload, size);
}

void zrChopper::OnDelEntityListener(void* payload, int32_t size) {
    killListeners_.OnDel(payload, size);
}

void zrChopper::OnSceneAdd() {
    // Step and Integrate test shapes only while this is set; outside the scene the helicopter
    // still moves but gets no contacts.
    inScene_ = true;
    AddToPhysics(game_, &bodyBox_);
    AddToPhysics(game_, &targetSphere_);
    AddToPhysics(game_, &aimRay_);
    // The probes are left out of the world's pairwise pass; they are tested when asked.
    targetSphere_.Disable();
    aimRay_.Disable();
    if (engineSound_) {
        // Placed before it plays, so the sound doesn't start at an old position.
        engineSound_->SetPosition3D(position);
        engineSound_->Play(true);
    }
}

void zrChopper::OnSceneDel() {
    inScene_ = false;
    if (engineSound_) engineSound_->Stop();
    RemoveFromPhysics(&bodyBox_);
    RemoveFromPhysics(&targetSphere_);
    RemoveFromPhysics(&aimRay_);
    // The controlling entity is destroyed along with the helicopter's stay in the scene; id 0
    // means there is none.
    if (controllerId != 0)
        if (EntityRegistry* registry = Registry()) registry->DestroyById(static_cast<uint32_t>(controllerId));
}

// ---- input -------------------------------------------------------------------------------------------

zrChopperInput zrChopper::ReadHumanInput() {
    zrChopperInput r;
    ControlBindings* keys = VehicleControlBindings();
    if (!keys) return r;
    float dx = 0.0f, dy = 0.0f;
    keys->GetMouseMovement(&dx, &dy);
    // While either button is held the turn and pitch stay at zero, so the mouse moves only the aim
    // that UpdateAim takes from cursor.
    if (keys->IsCodeHeld(kKeyMouse1) || keys->IsCodeHeld(kKeyMouse2)) {
        // The mouse moves a free cursor.
        int32_t x = 0, y = 0;
        keys->GetCursor(&x, &y);
        cursor[0] = static_cast<float>(x);
        cursor[1] = static_cast<float>(y);
    } else {
        // Ten pixels give 2.55; Step scales that to a turn of 0.255 and then to 0.0255 rad in one
        // step.
        r.mouseTurn = kChopperMouseScale * dx;
        r.mousePitch = -kChopperMouseScale * dy;
        VideoDevice* video = game_ ? game_->GetVideoDevice() : nullptr;
        // Without a video device the centre falls back to 0, 0.
        const int32_t cx = video ? video->GetBackBufferWidth() / 2 : 0;
        const int32_t cy = video ? video->GetBackBufferHeight() / 2 : 0;
        cursor[0] = static_cast<float>(cx);
        cursor[1] = static_cast<float>(cy);
        // Pinning the cursor to the middle each time makes the local player aim through the screen
        // centre while steering.
        keys->SetCursor(cx, cy);
    }
    r.forward = keys->IsActive(u"ForwardKey") ? 1.0f : 0.0f;
    r.reverse = keys->IsActive(u"ReverseKey") ? 1.0f : 0.0f;
    r.left = keys->IsActive(u"LeftKey") ? 1.0f : 0.0f;
    r.right = keys->IsActive(u"RightKey") ? 1.0f : 0.0f;
    const bool cutScene = game_ && game_->GetCameraMode() == kCutSceneCameraMode;
    r.up = !cutScene && keys->IsCodeHeld(kKeyPad1) ? 1.0f : 0.0f;
    r.down = !cutScene && keys->IsCodeHeld(kKeyPad0) ? 1.0f : 0.0f;
    if (keys->IsCodeHeld(kKeyMouse0)) r.buttons |= zrChopperInput::kFireHeld;
    // Fires on release, unlike the gun above, because holding these buttons already means moving
    // the free cursor.
    if (keys->WasCodeReleased(kKeyMouse1)) r.buttons |= zrChopperInput::kSecondary;
    if (keys->WasCodeReleased(kKeyMouse2)) r.buttons |= zrChopperInput::kTertiary;
    return r;
}

void zrChopper::OnHumanInput(void* payload, int32_t size) {
    // Reset even without health, so IsLocallyFlown stays true for the player during the crash.
    humanAge_ = 0;
    if (health == 0.0f) return;
    zrChopperInput r = ReadHumanInput();
    // Goes through the same message an AI pilot sends, so both take one checked path. Sending only
    // changes also matters for the one-shot bits: each received record with such a bit fires
    // again.
    if (r != control) HandleMessage(msg::zrChopperInput.Hash(), &r, static_cast<int32_t>(sizeof r), 0);
}

void zrChopper::OnChopperInput(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrChopperInput))) return;
    const auto* r = static_cast<const zrChopperInput*>(payload);
    // A single NaN in the record would spread through the smoothed axes and the rotation and stay
    // there, so the whole record is refused.
    if (!RecordIsFinite(*r)) return;
    // Kept until another record replaces it, so held keys and the last mouse turn act on every
    // following step.
    control = *r;
    // Step W: the weapons of masks 2 and 4, each to the turret that has waited longest.
    EntityRegistry* registry = Registry();
    if (control.buttons & zrChopperInput::kSecondary) FireFoundTurret(registry, turretIds_, 2);
    if (control.buttons & zrChopperInput::kTertiary) FireFoundTurret(registry, turretIds_, 4);
}

// ---- the flight step -----------------------------------------------------------------------------------

void zrChopper::OnUpdate(void* payload, int32_t size) {
    Step(StepTimeOf(payload, size));
}

// The angle is per call and not scaled by time: 10 rad is about 1.59 turns, so a blade appears
// some 213 degrees further on each step. Step calls this before its health check, so a wreck's
// blades turn too.
void zrChopper::SpinBlades() {
    if (!mesh_) return;
    for (MeshInstanceEntry& e : mesh_->GetEntries()) {
        if (WideEqualsNoCase(e.name, u"Heli blades [main]"))
            e.rotation = Pre(Vector3::UnitY, 10.0f, e.rotation);
        else if (WideEqualsNoCase(e.name, u"Heli blades [back]"))
            e.rotation = Pre(Vector3::UnitX, 10.0f, e.rotation);
    }
}

// Adds the tilt for show without touching the body rotation. Both rolls share one axis and so add
// up: strafe 1 with lean 1 gives -0.8 rad, while full forward throttle pitches by -0.4 rad.
Quaternion zrChopper::VisualFrom(const Quaternion& body, float throttle, float strafe) const {
    Quaternion v = Pre(Vector3::UnitX, 0.4f * throttle, body);
    v = Pre(Vector3::UnitZ, -0.4f * strafe, v);
    v = Pre(Vector3::UnitZ, -0.4f * lean, v);
    return v;
}

void zrChopper::Step(float dt) {
    // 1. The engine sound and the blades.
    if (engineSound_) engineSound_->SetPosition3D(position);
    SpinBlades();
    // Counts steps since the last human input: after one message it reads 1, then 2, and at 3 the
    // helicopter no longer counts as locally flown. The cap keeps it from overflowing.
    if (humanAge_ < 1000) ++humanAge_;
    // 2. Without health: the crash, then nothing.
    if (health == 0.0f) {
        if (!finished) CrashStep(dt);
        return;
    }
    EntityRegistry* registry = Registry();
    // 3. The lock holds only while firing at a target in the cones.
    const bool dropped = !LockHolds();
    // 4. Where the helicopter aims.
    UpdateAim();
    // 5. A new lock, chosen by the target sphere.
    if (dropped) {
        // Also reached when there was no lock at all, so with the fire button up a target is
        // chosen anew each step, and holding fire freezes the choice. UpdateAim has to run first
        // because OnContact measures candidates against the aim.
        targetSphere_.SetPosition(position);
        // Must precede the test, since OnContact keeps a candidate only if it beats the values
        // stored here.
        ClearLock();
        if (inScene_) TestProbe(targetSphere_);
    }
    if (lockId != 0) {
        // 6. The turrets follow the target.
        zrOrientation o;
        // If the target doesn't answer, aimPoint keeps its previous value.
        if (QueryEntityOrientation(registry, static_cast<uint32_t>(lockId), &o, 0)) aimPoint = o.position;
        TargetTurrets(registry, turretIds_, lockId);
    } else {
        // 7. The turrets aim where the aim ray meets the world.
        TargetTurrets(registry, turretIds_, 0);
        // Starts at the ray's far end before the test, because OnContact replaces it only with a
        // point nearer to the helicopter. With nothing hit, the turrets aim 15000 units out.
        aimPoint = aimOrigin + aimDirection * kChopperAimLength;
        aimRay_.Set(aimOrigin, aimDirection);
        if (inScene_) TestProbe(aimRay_);
        zrTurretPosAim aim;
        aim.point = aimPoint;
        aim.mask = 0;
        // Sent after the test so that it carries the point the ray met.
        SendToTurrets(registry, turretIds_, msg::zrTurretPosAim, &aim, static_cast<int32_t>(sizeof aim));
    }
    // 8. The guns.
    if (control.buttons & zrChopperInput::kFireHeld) FireTurrets(registry, turretIds_, 1);
    // 9. Turn and pitch from the mouse.
    const float turn = ClampFloat(0.1f * control.mouseTurn, -5.0f, 5.0f);
    // The limit of 5 is reached at a record value of 50, about 196 pixels of mouse movement.
    // Unlike turn, pitch may still be zeroed below.
    float pitch = ClampFloat(0.1f * control.mousePitch, -5.0f, 5.0f);
    // 10. The axes.
    throttleAxis = control.reverse - control.forward;
    // The signs follow the body's axes: forward gives -1 because +Z points to the tail, and left
    // gives +1. Opposite keys held together cancel to 0.
    strafeAxis = control.left - control.right;
    climbAxis = control.up - control.down;
    // Closes a share of the gap equal to dt, and the next line five times that. With dt 0.02 and a
    // full key from rest, throttle moves by 0.02 and strafe by 0.1. The clamp makes a step longer
    // than a second land on the goal instead of passing it.
    smoothedThrottle += ClampFloat(dt, 0.0f, 1.0f) * (throttleAxis - smoothedThrottle);
    smoothedStrafe += ClampFloat(5.0f * dt, 0.0f, 1.0f) * (strafeAxis - smoothedStrafe);
    // 11. No further than 45 degrees nose down or up (the third row points away from the nose).
    const Quaternion before = bodyRotation;
    // The height of the tail direction; 0.707 is the sine of 45 degrees.
    const float back = ThirdRow(before).y;
    // A low tail means a raised nose, and positive pitch would raise it more. Only the direction
    // that worsens the angle is stopped, so the helicopter can always be levelled again.
    if (back < -0.707f && pitch > 0.0f) pitch = 0.0f;
    if (back > 0.707f && pitch < 0.0f) pitch = 0.0f;
    // 12. The lean follows the turn.
    lean = ClampFloat(lean + ClampFloat(2.0f * dt, 0.0f, 1.0f) * (turn - lean), -1.0f, 1.0f);
    // 13. Turn about the world's vertical, pitch about the body's own axis (per step).
    bodyRotation = bodyRotation * Quaternion::FromAxisAngle(Vector3::UnitY, 0.1f * turn);
    // Not scaled by dt: the largest pitch of 5 gives 0.5 rad in one step. The limit above looked
    // at the rotation before this, so one step can pass 45 degrees by its own amount.
    bodyRotation = Pre(Vector3::UnitX, 0.1f * pitch, bodyRotation);
    // Repeated products drift from unit length, which would skew each vector the rotation turns.
    bodyRotation.Normalize();
    // 14. The local velocity approaches what the axes ask for.
    if (type_) {
        // Each axis closes a fixed share of its gap per step, whatever dt is. With a response of
        // 0.1 and a speed of 50, a full key from rest gives 5, then 9.5, nearing 50. The clamp
        // keeps a response above 1 from overshooting.
        localVelocity.x +=
            ClampFloat(type_->strafeResponse, 0.0f, 1.0f) * (type_->strafeSpeed * strafeAxis - localVelocity.x);
        localVelocity.y +=
            ClampFloat(type_->climbResponse, 0.0f, 1.0f) * (type_->climbSpeed * climbAxis - localVelocity.y);
        localVelocity.z +=
            ClampFloat(type_->forwardResponse, 0.0f, 1.0f) * (type_->forwardSpeed * throttleAxis - localVelocity.z);
    }
    // 15. What is drawn tilts with the controls.
    visualRotation = VisualFrom(bodyRotation, smoothedThrottle, smoothedStrafe);
    // 16. Move.
    Integrate(dt, before);
}

// The controls no longer count: throttleAxis and strafeAxis keep the values of the last step with
// health and go on pushing the wreck the same way. Once crashTime passes the limit, this step
// still moves it, and Step doesn't come here again.
void zrChopper::CrashStep(float dt) {
    crashTime += dt;
    if (crashTime > kChopperCrashSeconds) finished = 1;
    const float forward = type_ ? type_->forwardSpeed * dt : 0.0f;
    const float strafe = type_ ? type_->strafeSpeed * dt : 0.0f;
    const float s = std::sin(crashTime);
    // The sine swings the sideways pull back and forth over time, equally on world X and Z.
    externalVelocity.x += strafe * strafeAxis - s * dt * 100.0f;
    // Integrate's decay limits the fall: with dt 0.02 the first step gives -2, cut to -1.96, and
    // the speed levels off near -98 instead of growing without end.
    externalVelocity.y -= dt * 100.0f;
    externalVelocity.z += forward * throttleAxis - s * dt * 100.0f;
    // The spin runs between 1.5 and 4.5 rad per second, as the sine's size goes from 0 to 1.
    bodyRotation = Pre(Vector3::UnitY, (std::fabs(s) + 0.5f) * dt * 3.0f, bodyRotation);
    bodyRotation.Normalize();
    visualRotation = VisualFrom(bodyRotation, throttleAxis, strafeAxis);
    Integrate(dt, bodyRotation);
}

// Step passes the rotation from before this step's turn, so the move follows the old heading; the
// crash passes the new one. visualRotation must be set before the call because the box takes it.
void zrChopper::Integrate(float dt, const Quaternion& rotationForMotion) {
    // Pushes lose a share dt per step; at dt of 1 or more they vanish at once.
    externalVelocity += (Vector3() - externalVelocity) * ClampFloat(dt, 0.0f, 1.0f);
    const Vector3 next = position + (rotationForMotion.Rotate(localVelocity) + externalVelocity) * dt;
    // A non-finite result skips the move and keeps the last good position.
    if (IsFinite(next)) position = next;
    PlaceBodyBox();
    // Tested at the new place; the pushes OnContact adds change the velocities and so move the
    // helicopter from the next step on.
    if (inScene_) TestProbe(bodyBox_);
}

// The box takes the drawn tilt, not the body rotation, so collisions match what is seen.
void zrChopper::PlaceBodyBox() {
    bodyBox_.SetPosition(position);
    bodyBox_.SetOrientation(visualRotation);
}

// ---- aiming and the lock -----------------------------------------------------------------------------------

void zrChopper::UpdateAim() {
    // The local player aims where the camera looks through the cursor.
    zrCamera* camera = IsLocallyFlown() && game_ ? game_->GetCamera() : nullptr;
    if (camera) {
        const IntRect& v = camera->GetViewport();
        // An empty viewport gives no usable direction through the cursor, so the aim falls back to
        // the nose below, as it does when the two points coincide.
        if (v.right > v.left && v.bottom > v.top) {
            const Vector3 through = camera->ScreenToWorld(Vector2(cursor[0], cursor[1]));
            const Vector3 d = through - camera->GetPosition();
            if (d.LengthSquared() > 0.0f && IsFinite(d)) {
                aimOrigin = camera->GetPosition();
                aimDirection = d.Normalized();
                return;
            }
        }
    }
    // Any other helicopter aims from where it is along its nose.
    aimOrigin = position;
    aimDirection = NoseDirection().Normalized();
}

// Judges by the nose, while OnContact picks targets by the aim direction, which for the local
// player comes from the camera. A new lock can therefore fail here on the next step if the nose
// points elsewhere.
bool zrChopper::LockHolds() {
    if (!(control.buttons & zrChopperInput::kFireHeld) || lockId == 0) return false;
    EntityRegistry* registry = Registry();
    if (!registry || !registry->FindById(static_cast<uint32_t>(lockId))) return false;
    zrTargetMessage target;
    if (!QueryEntityTarget(registry, static_cast<uint32_t>(lockId), &target, 0) || target.priority == -1.0f)
        return false;
    const Vector3 toTarget = target.position - position;
    // Written as a negated comparison so that NaN fails too, as does a target at the helicopter's
    // own position.
    if (!(toTarget.LengthSquared() > 0.0f)) return false;
    const Vector3 d = toTarget.Normalized();
    const Vector3 f = NoseDirection().Normalized();
    // About 32 degrees around the nose in space; the horizontal test below allows only about 26.
    // With a level nose, a target 30 degrees straight up passes both (0.866 and 1), while one 30
    // degrees to the side fails the second (0.866 against 0.9).
    if (!(Vector3::Dot(f, d) > 0.85f)) return false;
    Vector3 fh(f.x, 0.0f, f.z), dh(d.x, 0.0f, d.z);
    // A direction straight up or down has no heading to compare, so the lock is dropped.
    if (!(fh.LengthSquared() > 0.0f) || !(dh.LengthSquared() > 0.0f)) return false;
    return Vector3::Dot(fh.Normalized(), dh.Normalized()) > 0.9f;
}

// The values are chosen to lose: a candidate with positive priority beats the 0 here, whatever its
// cone.
void zrChopper::ClearLock() {
    lockId = 0;
    lockCone = lockCone2 = -1.0f;
    lockDistance = 1e13f;
    lockPriority = 0.0f;
}

// ---- contacts and damage ---------------------------------------------------------------------------------------

void zrChopper::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    // No contact of the helicopter's makes a joint.
    c->accept = 0;
    // The entity behind the other shape, or otherSurface when that shape is absent or has no
    // owner.
    Entity* other = c->other && c->other->GetOwner() ? c->other->GetOwner() : c->otherSurface;
    if (c->self == &targetSphere_) {
        // Id 0 is refused because lockId 0 stands for no lock.
        if (!other || other == this || other->GetId() == 0) return;
        zrTargetMessage target;
        // Set to 0 beforehand, so an entity that leaves the message unanswered is dropped by the
        // check on p.
        target.priority = 0.0f;
        other->HandleMessage(msg::zrTargetMessage.Hash(), &target, static_cast<int32_t>(sizeof target), 0);
        const float p = target.priority;
        if (p == 0.0f || !std::isfinite(p) || !IsFinite(target.position)) return;
        const Vector3 toOther = target.position - aimOrigin;
        if (!(toOther.LengthSquared() > 0.0f)) return;
        const float cone = Vector3::Dot(toOther.Normalized(), aimDirection);
        const float r = (position - target.position).LengthSquared();
        // Candidates must lie within about 26 degrees of the aim. Higher priority wins first and
        // the smaller angle breaks ties: at priority 1, a cone of 0.97 replaces 0.92, but priority
        // 2 at 0.91 replaces both. The order of contacts therefore doesn't matter except for exact
        // ties, where the first stays.
        if (cone > 0.9f && (p > lockPriority || (p == lockPriority && cone > lockCone))) {
            lockId = other->GetId();
            // This is the squared distance from the helicopter, and it plays no part in the
            // choice.
            lockDistance = r;
            lockCone = lockCone2 = cone;
            lockPriority = p;
        }
        return;
    }
    if (c->self == &aimRay_) {
        // Compares distances from the helicopter, not from aimOrigin, and keeps the nearest hit of
        // the ray.
        if (IsFinite(c->position) && (c->position - position).LengthSquared() < (aimPoint - position).LengthSquared())
            aimPoint = c->position;
        return;
    }
    if (c->self == &bodyBox_) {
        const Vector3 push = c->normal * c->depth;
        if (!IsFinite(push)) return;
        // The push enters both velocities, here in world axes and below turned into the body's, so
        // the world velocity changes by twice its size: a push of 3 adds 6. The two parts fade
        // apart, this one with dt and the local one by the type's responses.
        externalVelocity += push;
        localVelocity += bodyRotation.Conjugate().Rotate(push);
    }
}

// Health and crashed_ are passed by address and changed there; Step sees the result on its next
// run. In this class only OnRespawn clears crashed_.
void zrChopper::OnDamage(void* payload, int32_t size) {
    // Destroyed: it explodes, its listeners hear of it, and it crashes for 10 s (Step).
    TakeAircraftDamage(game_, Registry(), GetId(), killListeners_, bodyBox_.GetPosition(), payload, size, &health,
                       &crashed_, &explosions_);
}

// ---- drawing -------------------------------------------------------------------------------------------------------

void zrChopper::OnVisTest(void* payload, int32_t size) {
    AnswerBoxVisibility(bodyBox_, mesh_.get(), payload, size);
}

// Uses the same rotation and position as the body box, and draws the wreck until finished is set.
void zrChopper::OnRender(void* payload, int32_t size) {
    if (!finished) RenderAircraftModel(mesh_.get(), PlacementMatrix(visualRotation, position), payload, size);
}

void zrChopper::OnHumanRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrHumanRender))) return;
    const auto* m = static_cast<const zrHumanRender*>(payload);
    if (m->pass != kHudRenderPass) return;
    SpriteRenderer* renderer = GetSpriteRenderer();
    if (!renderer) return;
    SpriteHudCanvas canvas(*renderer);
    DrawHud(canvas);
}

void zrChopper::DrawHud(CarHudCanvas& canvas) {
    // Gives null for a slot that doesn't exist, as when no video device loaded the textures; draw
    // then skips the sprite.
    auto texture = [&](int32_t i) -> Texture* {
        return static_cast<size_t>(i) < hudTextures_.size() ? hudTextures_[static_cast<size_t>(i)].get() : nullptr;
    };
    auto draw = [&](Texture* t, int32_t flags, Vector2 at, int32_t screen, Shader* shader = nullptr) {
        if (t) canvas.DrawSprite(t, FullRect(*t), flags, at, screen, kWhite, shader);
    };
    // Sets the scale that the offsets below assume and must be paired with the reset at the end.
    canvas.SetVirtualResolution(kHudWidth, kHudHeight);
    canvas.SetTransform(Matrix4());
    // The weapons panel; the lives and their mark.
    draw(texture(kHudWeapons), kTopLeft, Vector2(4.0f, 4.0f), kTopLeft);
    const WString livesText = FormatString("%d x", lives);
    canvas.DrawText(livesText, kChopperHudFont, Vector2(4.0f, 120.0f), kTopLeft, kWhite);
    // Follows the width of the text so that a longer count pushes the mark along; the text starts
    // at 4, which leaves a gap of 8.
    draw(texture(kHudLife), kTopLeft, Vector2(canvas.TextWidth(livesText, kChopperHudFont) + 12.0f, 125.0f),
         kTopLeft);
    // The radar in the bottom-right corner, its mask under it and the sweep over it.
    if (Texture* radar = texture(kHudRadar)) {
        const float w = radar->GetImageWidth(), h = radar->GetImageHeight();
        // Drawn first so the radar covers it. It is placed by its centre, so half the radar's size
        // plus the margin of 4 puts it in the radar's middle: 68 from the edges for a 128 pixel
        // radar.
        draw(texture(kHudMapMask), kCentre, Vector2(-(w * 0.5f + 4.0f), -(h * 0.5f + 4.0f)), kBottomRight,
             mapMaskShader_.get());
        draw(radar, kBottomRight, Vector2(-4.0f, -4.0f), kBottomRight);
        if (Texture* sweep = texture(kHudRadarSearch)) {
            // The sweep turns about its own top-left corner, which the translation moves to the
            // radar's centre: 732, 532 on 800 x 600 with a 128 pixel radar.
            Matrix4 turn = Matrix4::AxisRotation(Vector3(0.0f, 0.0f, 1.0f), radarSweep);
            turn.SetTranslation(Vector3(kHudWidth - 4.0f - w * 0.5f, kHudHeight - 4.0f - h * 0.5f, 0.0f));
            canvas.SetTransform(turn);
            draw(sweep, kTopLeft, Vector2(0.0f, 0.0f), kTopLeft);
            // Without this reset the bars below would be turned and shifted too.
            canvas.SetTransform(Matrix4());
        }
    }
    // Energy, health (cut to what is left) and gun heat in the bottom-left corner.
    draw(texture(kHudEnergyHeat), kBottomLeft, Vector2(4.0f, -4.0f), kBottomLeft);
    if (Texture* bar = texture(kHudHealth)) {
        RectF source = FullRect(*bar);
        // A maximum of 0 counts as an empty bar and avoids dividing by zero. At 25 of 100 the
        // share is 0.25, so a 200 pixel texture is cut to its left 50; as it hangs from the
        // bottom-left corner, it shrinks towards the left.
        const float share = maxHealth > 0.0f ? ClampFloat(health / maxHealth, 0.0f, 1.0f) : 0.0f;
        source.right = source.left + (source.right - source.left) * share;
        if (source.right > source.left)
            canvas.DrawSprite(bar, source, kBottomLeft, Vector2(4.0f, -4.0f), kBottomLeft, kWhite, nullptr);
    }
    draw(texture(kHudGunHeat), kBottomLeft, Vector2(64.0f, -4.0f), kBottomLeft);
    canvas.ResetVirtualResolution();
}

}  // namespace zr
