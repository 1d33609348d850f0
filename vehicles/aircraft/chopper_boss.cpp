/*
 * Runs a helicopter target that acts only through message handlers bound in the constructor. The
 * constructor sizes the body box, makes the model from the type and creates the sound; Start then
 * gives the body its place and starts the sound. The scene messages put the box into the physics
 * world and take it out again. The box's pose is what the orientation, target and render answers
 * read, and OnChopperData replaces it. OnDamage lowers the health until it reaches zero, which
 * ends in one call to the kill listeners.
 */
#include "vehicles/aircraft/chopper_boss.h"

#include <cmath>

#include "core/base/log.h"
#include "core/engine/process/engine_access.h"
#include "core/math/orientation.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/audio/audio_device.h"
#include "devices/audio/game_sound_groups.h"
#include "devices/meshes/mesh_instance.h"
#include "vehicles/aircraft/vehicle_types.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

const char16_t* const kBossTypeName = u"Boss";

namespace {

// Null when there is no engine, so callers test the result before they use it.
AudioDevice* CurrentAudioDevice() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

// Bullets scratch the armour: a tenth of their scaled damage counts.
constexpr float kBulletShare = 0.1f;

}  // namespace

// The half extents of 0.5 make a box one unit wide, which stays in use when no type is found.
zrChopperBoss::zrChopperBoss(WorldGame* game) : game_(game), body_(Vector3(0.5f, 0.5f, 0.5f)) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, RemoveObjectFromOwner);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrChopperData, OnChopperData);
    ZR_HANDLE_MESSAGE(msg::zrChopperRocket, OnChopperRocket);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    // The look and the size of the helicopter type "Boss".
    const ChopperType* type = ChopperTypeList::Find(kBossTypeName);
    if (type) {
        body_.SetHalfExtents(type->modelBounds.halfExtents);
        // The model's box need not be centred on the model's origin. The offset carries the
        // difference, so the body's position can serve as the model's origin in OnRender.
        body_.SetOffset(type->modelBounds.centre);
        // Without a video device the body still gets its size; only model_ stays null.
        if (game_ && game_->GetVideoDevice()) {
            model_ = type->NewModelInstance();
            if (model_) model_->SetOwner(game_->GetWorldShaderParams());
        }
    } else {
        LogMessage("zrChopperBoss: there is no helicopter type; the boss is a unit box");
    }
    SetUpAircraftObject(body_, this, kBossBodyCategory, kBossBodyCollide, false);
    if (AudioDevice* audio = CurrentAudioDevice()) {
        // Kept so that the destructor can tell whether the engine still uses the device that owns
        // the sound.
        audio_ = audio;
        sound_ = audio->CreateSound(u"Heli.WAV", true, false);
        if (sound_) {
            sound_->SetDistances(250.0f, 2500.0f);
            GameEffectsSoundGroup().AddMember(sound_);
        }
    }
}

zrChopperBoss::~zrChopperBoss() {
    // The box is a member and dies with this object, so it has to leave the physics world first,
    // even if no scene removal came before.
    RemoveFromPhysics(&body_);
    // The sound goes back to the device that made it, while that is still the engine's.
    if (sound_ && audio_ && audio_ == CurrentAudioDevice()) {
        sound_->Stop();
        audio_->DestroySound(sound_);
    }
    sound_ = nullptr;
}

void zrChopperBoss::Start(const Vector3& position, const Quaternion& rotation, const std::vector<int32_t>& targetIds) {
    startPosition_ = position;
    Quaternion q = rotation;
    q.Normalize();
    // A place or rotation that is not finite leaves the body where it was; the state and the
    // target ids are taken all the same.
    if (IsFinite(position) && IsFinite(q)) {
        body_.SetPosition(position);
        body_.SetOrientation(q);
    }
    targetIds_ = targetIds;
    state = kStarted;
    stateWords[0] = stateWords[1] = 0;
    if (sound_) {
        sound_->SetPosition3D(position);
        sound_->Play(true);
    }
}

void zrChopperBoss::RemoveObjectFromOwner() {
    DestroyEntity();
}

void zrChopperBoss::OnSceneAdd() {
    AddToPhysics(game_, &body_);
}

void zrChopperBoss::OnSceneDel() {
    RemoveFromPhysics(&body_);
}

// The payload is the sender's buffer, filled in place. A null or too short one is left alone, so
// nothing is written past its end; the other handlers that take a record check it the same way.
void zrChopperBoss::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = body_.GetPosition();
    o->rotation = body_.GetOrientation();
}

// Hands out a pointer to the member box, valid only as long as the boss exists.
void zrChopperBoss::OnGetGeometry(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(PhysicsObject*))) return;
    *static_cast<PhysicsObject**>(payload) = &body_;
}

// Still answers after the boss is destroyed, then with a health of 0.
void zrChopperBoss::OnTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    t->geometry = &body_;
    t->position = body_.GetPosition();
    t->rotation = body_.GetOrientation();
    t->health = health;
    t->maxHealth = maxHealth;
    t->priority = 1.0f;
}

// Makes no view test of its own: the boss reports itself visible to whoever asks with a full
// record.
void zrChopperBoss::OnVisTest(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    q->visible = 1;
    q->putInLists = 1;
    q->KeepInMainViewUnlessLit(model_.get());
}

void zrChopperBoss::OnRender(void* payload, int32_t size) {
    RenderAircraftModel(model_.get(), PlacementMatrix(body_.GetOrientation(), body_.GetPosition()), payload, size);
}

// The amount arrives already scaled. A bullet worth 50 after scaling takes 50 * 0.1 = 5, so 4000
// health drops to 3995 and 800 such hits use it up.
void zrChopperBoss::OnDamage(void* payload, int32_t size) {
    float amount = 0.0f;
    int32_t kind = 0, attacker = 0;
    if (!ScaledDamage(payload, size, kDamageClassCar, &amount, &kind, &attacker)) return;
    auto* d = static_cast<zrDamageMessage*>(payload);
    // The exact comparison works because the final hit stores 0 itself. Later hits still report
    // the target as destroyed but do not reach the listeners again.
    if (health == 0.0f) {
        d->destroyed = 1;
        return;
    }
    if (kind == kDamageBullet) amount *= kBulletShare;
    health -= amount;
    // Surplus damage is cut off: 3 health less 5 gives -2, stored as 0.
    if (health <= 0.0f) {
        health = 0.0f;
        state = kDestroyed;
        d->destroyed = 1;
        // Told last, so a listener that queries the boss already sees zero health and the
        // destroyed state.
        killListeners_.Tell(GetOwner(), attacker, GetId());
    }
}

void zrChopperBoss::OnAddEntityListener(void* payload, int32_t size) {
    killListeners_.OnAdd(payload, size);
}

void zrChopperBoss::OnDelEntityListener(void* payload, int32_t size) {
    killListeners_.OnDel(payload, size);
}

void zrChopperBoss::OnChopperData(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrChopperData))) return;
    const auto* m = static_cast<const zrChopperData*>(payload);
    // Checked before anything is stored, since a NaN in the pose would pass into the physics box
    // and each answer read from it.
    if (!RecordIsFinite(*m)) return;
    Quaternion q = m->rotation;
    q.Normalize();
    body_.SetPosition(m->position);
    body_.SetOrientation(q);
    dataValue = m->value;
}

void zrChopperBoss::OnChopperRocket(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrChopperRocket))) return;
    const auto* m = static_cast<const zrChopperRocket*>(payload);
    if (!RecordIsFinite(*m)) return;
    AudioDevice* audio = CurrentAudioDevice();
    const float volume = GameEffectsSoundGroup().GetVolume();
    // Plays at the point given in the message, not at the boss, and is skipped when the effects
    // group is silent.
    if (audio && volume > 0.0f) audio->PlaySound3D(u"Rocket_Start.WAV", m->position, 500.0f, 2500.0f, volume);
}

}  // namespace zr
