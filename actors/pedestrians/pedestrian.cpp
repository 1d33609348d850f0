/*
 * Moves, animates, draws and kills pedestrians who walk a node graph, and adds a scripted kind
 * that follows a target and answers queries about itself. Messages drive it: Step advances the
 * skeleton, lets the body settle, moves it and runs the shared sound clock, and the scripted kind
 * decides beforehand whether its target is in sight. position and rotation are the master state,
 * and the physics box is set from them after a change. Step only marks the pose as stale; DrawBody
 * computes it when the body is actually drawn.
 */
#include "actors/pedestrians/pedestrian.h"

#include <algorithm>
#include <cmath>

#include "actors/roads/node_graph_ops.h"
#include "core/base/random.h"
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
#include "devices/meshes/animation.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/skeleton.h"
#include "devices/meshes/soft_mesh.h"
#include "devices/video/texture.h"
#include "devices/video/video_device.h"
#include "world/car_effects_sink.h"
#include "vehicles/cam_mode.h"
#include "vehicles/vehicle_messages.h"
#include "world/objects/view_ray.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_loader.h"
#include "world/world_object.h"

namespace zr {

namespace {

// The cosine of about 45 degrees: a contact whose normal leans further than that from vertical is
// not taken for a floor.
constexpr float kFloorNormal = 0.707f;
constexpr float kBodyLift = 10.0f * kPedestrianScale;
constexpr float kSightLength = 10000.0f;
constexpr float kSightInterval = 0.25f;
constexpr float kSoundNear = 100.0f;
constexpr float kSoundFar = 500.0f;

// A short payload, a negative time, NaN or infinity all become 0, so a bad message cannot put NaN
// into the position or the timers.
float StepTime(const void* payload, int32_t size) {
    if (!payload || size < 4) return 0.0f;
    const float dt = *static_cast<const float*>(payload);
    return std::isfinite(dt) && dt > 0.0f ? dt : 0.0f;
}

bool Finite(const Vector3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

AudioDevice* EngineAudio() {
    EngineAccess* engine = CurrentEngine();
    return engine ? engine->GetAudioDevice() : nullptr;
}

Quaternion Facing(const Vector3& direction) {
    RotationRows rows;
    MakeOrientationFromDirection(direction, &rows);
    return Quaternion::FromMatrix(rows);
}

}  // namespace

// ---- zrSmartPed ------------------------------------------------------------------------------------

zrSmartPed::zrSmartPed(const PedestrianGame& g, const PedestrianType* type)
    : game(g), type_(type), box_(Vector3(1.0f, 1.0f, 1.0f)) {
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrExtDamageMessage, OnExtDamage);
    box_.SetOwner(this);
    // Without a type there is no skeleton or mesh and the box keeps its unit half extents. Without
    // a video device the skeleton is still built, on a null mesh, so animation time goes on where
    // nothing is drawn.
    if (type_) {
        VideoDevice* video = game.world ? game.world->GetVideoDevice() : nullptr;
        if (video) {
            // Remembered so that the destructor can unregister the occlusion query without going
            // through the game.
            video_ = video;
            video->AddOcclusionQuery(this);
            shadowTexture_.reset(video->LoadResource(kPedestrianShadowTexture));
            if (video->GetFlags() & VideoDevice::kHardwareVertexProcessing)
                mesh_ = std::make_unique<SoftMeshInstance>(type_->meshFile);
            else
                mesh_ = std::make_unique<MeshInstance>(type_->meshFile);
            mesh_->SetOwner(game.world->GetWorldShaderParams());
        }
        skeleton_ = std::make_unique<Skeleton>(type_->skeletonFile, mesh_.get());
        for (PedestrianAnimation a : {kPedAnimWalk, kPedAnimJump, kPedAnimRun, kPedAnimIdle, kPedAnimHit, kPedAnimDieFront, kPedAnimDieBack})
            if (const Animation* anim = type_->Get(a)) skeleton_->AttachAnimation(anim);
        for (const Animation* anim : type_->attacks)
            skeleton_->AttachAnimation(anim);
        const Vector3 half = type_->size * (kPedestrianScale * 0.5f);
        // At least half a unit on each axis, so a type with a flat or missing size still has a box
        // with volume.
        box_.SetHalfExtents(Vector3(std::max(half.x, 0.5f), std::max(half.y, 0.5f), std::max(half.z, 0.5f)));
    }
    box_.SetFlag(PhysicsObject::kActive, true);
    box_.SetCategoryBits(kPedestrianCategory);
    box_.SetCollideBits(kPedestrianCollide);
    // PlaySoundOf wants a cooldown below zero, so a new pedestrian holds back sounds until the
    // clock has next been lowered.
    if (game.sounds) game.sounds->cooldown = 0.0f;
}

// The box leaves its world with it; the game's sound clock is not touched (the game may be gone).
zrSmartPed::~zrSmartPed() {
    // The device may have gone before the pedestrian, so it is asked for before it is used.
    if (video_ && VideoDevice::IsAlive(video_)) video_->RemoveOcclusionQuery(this);
}

void zrSmartPed::OnVisibility(bool hidden) {
    occluded = hidden;
}

EntityRegistry* zrSmartPed::Registry() const {
    return GetOwner();
}

// The mesh is drawn 10 scaled units above position, so the box centre adds the same lift to the
// scaled centre of the mesh's bounds. Change one and the box no longer fits the drawn body.
Vector3 zrSmartPed::BoxCentre() const {
    const float cy = type_ ? type_->boundsCentre.y : 0.0f;
    return position + Vector3(0.0f, (cy + 10.0f) * kPedestrianScale, 0.0f);
}

Vector3 zrSmartPed::BodyOrigin() const {
    return position + Vector3(0.0f, kBodyLift, 0.0f);
}

Vector3 zrSmartPed::RightAxis() const {
    return RotationRows::FromQuaternion(rotation).Row(0);
}

Vector3 zrSmartPed::ForwardAxis() const {
    return RotationRows::FromQuaternion(rotation).Row(2);
}

void zrSmartPed::SetPlacement(const Vector3& p, const Quaternion& q) {
    // A position with NaN or infinity is refused and the old one kept; the rotation is still
    // taken.
    if (Finite(p)) position = p;
    rotation = q;
    rotation.Normalize();
    box_.SetPosition(BoxCentre());
    box_.SetOrientation(rotation);
}

void zrSmartPed::OnGameReset() {
    // A walker out of the scene belongs to its spawner's pool.
    if (GetOwner()) DestroyEntity();
}

void zrSmartPed::OnSceneAdd() {
    PhysicsWorld* world = game.world ? game.world->GetPhysicsWorld() : nullptr;
    if (world && !inScene_) {
        box_.AddToWorld(world);
        inScene_ = true;
    }
    // Die disables the box, so a walker coming back from the pool needs it on again.
    box_.Enable();
    health = maxHealth;
    settling = false;
    // A walker back from its spawner's pool starts afresh.
    deadTime = 0.0f;
    fallSpeed = 0.0f;
    pushOut.clear();
    smoothedVelocity = Vector3();
    target = 0;
    engaged = false;
    if (currentNode && nextNode) {
        Vector3 d = nextNode->position - currentNode->position;
        d.y = 0.0f;
        d.Normalize();
        // The rotation has to be set first, because RightAxis reads it to move the walker sideways
        // off the line between the nodes.
        rotation = Facing(d);
        SetPlacement(currentNode->position + RightAxis() * lateralOffset, rotation);
    } else {
        SetPlacement(position, rotation);
    }
    SetAnimationState(0);
}

void zrSmartPed::OnSceneDel() {
    // Removes the box from the world it is in, which does not depend on the game still having one.
    if (inScene_) box_.RemoveFromWorld(box_.GetWorld());
    inScene_ = false;
}

void zrSmartPed::Play(const Animation* animation, float start, int32_t loops, float blend) {
    if (skeleton_ && animation) {
        skeleton_->PlayAnimation(animation, start, loops, blend, 1.0f);
        posePending_ = true;
    }
}

// The state numbers are shared with GetGoal, GetMoveSpeed and Step: 0 idle, 1 walk, 2 run, 3 to 5
// shoot while standing, walking and running, 6 shoot while stepping sideways, 7 dying. Asking for
// the current state does nothing, so a repeated call does not restart its animation.
void zrSmartPed::SetAnimationState(int32_t state) {
    if (state == animationState) return;
    animationState = state;
    if (!type_) return;
    switch (state) {
        case 0:
            Play(type_->Get(kPedAnimIdle), 0.0f, -1, 0.25f);
            settling = false;
            break;
        case 1:
            Play(type_->Get(kPedAnimWalk), 0.0f, -1, 0.25f);
            break;
        case 2:
            Play(type_->Get(kPedAnimRun), 0.0f, -1, 0.25f);
            PlaySoundOf(kPedSoundShout);
            break;
        case 3:
            Play(type_->Get(kPedAnimStandShoot), 0.0f, -1, 0.25f);
            break;
        case 4:
            Play(type_->Get(kPedAnimWalkForwardShoot), 0.0f, -1, 0.25f);
            break;
        case 5:
            Play(type_->Get(kPedAnimRunForwardShoot), 0.0f, -1, 0.25f);
            if (!settling) {
                settling = true;
                fallSpeed = 0.0f;
                pushOut.clear();
            }
            break;
        case 6:
            sideAnimation_ = type_->Get(kPedAnimWalkLeftShoot);
            // Starts at the time of the running top track instead of at 0, so the new animation
            // takes over at the same point in time.
            Play(sideAnimation_, skeleton_ ? skeleton_->GetTopTrackTime() : 0.0f, -1, 0.25f);
            break;
        case 7:
            Play(type_->Get(kPedAnimDieBack), 0.0f, 0, 0.25f);
            break;
        default:
            break;
    }
}

// goal is where the feet go and aim is what the body faces. The target's position comes first,
// then the next node, then a point just ahead, so there is an answer even with neither. Only state
// 6 separates the two: it walks to the node while facing the target. Outside the shooting states
// the lateral offset keeps the walker to one side of its line.
void zrSmartPed::GetGoal(Vector3* goal, Vector3* aim) {
    Vector3 p;
    zrOrientation where;
    if (target != 0 && QueryEntityOrientation(Registry(), static_cast<uint32_t>(target), &where, 0) &&
        Finite(where.position))
        p = where.position;
    else if (nextNode)
        p = nextNode->position;
    else
        p = position + ForwardAxis();
    p.y = position.y;
    if (animationState >= 3 && animationState <= 5) {
        *goal = *aim = p;
    } else if (animationState == 6) {
        *goal = nextNode ? nextNode->position : p;
        *aim = p;
    } else {
        *goal = *aim = p + RightAxis() * lateralOffset;
    }
}

float zrSmartPed::GetMoveSpeed() const {
    if (!type_) return 0.0f;
    if (animationState == 2 || animationState == 5) return type_->runSpeed;
    if (animationState == 6) return type_->sideSpeed;
    return type_->walkSpeed;
}

// Turns about the vertical only, by the share t of the remaining angle. A direction with almost no
// horizontal part names no heading, so the rotation is left alone.
void zrSmartPed::TurnToward(const Vector3& direction, float t) {
    Vector3 d(direction.x, 0.0f, direction.z);
    if (d.LengthSquared() < 1e-8f) return;
    d.Normalize();
    rotation = QuaternionSlerpNormalized(rotation, Facing(d), t);
}

// The clock is shared, so only one pedestrian, the leader, may lower it. If 20 of them did so at
// steps of 0.02 s, it would drop by 0.4 instead of 0.02 per step. An id of 0 cannot lead.
void zrSmartPed::LowerSoundCooldown(float dt) {
    PedestrianSoundClock* clock = game.sounds;
    if (!clock || GetId() == 0) return;
    // The leader is the first pedestrian to step after the last leader has gone.
    if (clock->leader != GetId()) {
        EntityRegistry* registry = Registry();
        Entity* leader =
            registry && clock->leader != 0 ? registry->FindById(static_cast<uint32_t>(clock->leader)) : nullptr;
        // The cast also fails for a null pointer, so this covers a leader that is gone as well as
        // an id now held by something other than a pedestrian.
        if (!dynamic_cast<zrSmartPed*>(leader)) clock->leader = GetId();
    }
    if (clock->leader == GetId()) clock->cooldown -= dt;
}

void zrSmartPed::PlaySoundOf(PedestrianSoundKind kind) {
    PedestrianSoundClock* clock = game.sounds;
    if (!clock || !type_ || clock->cooldown >= 0.0f) return;
    const std::vector<WString>& list = type_->sounds[static_cast<size_t>(kind)];
    if (list.empty()) return;
    // The pause is taken before the volume is looked at, so a muted sound uses up its turn as
    // well.
    clock->cooldown = RandomRange(0.1f, 0.5f);
    const WString& file = list[static_cast<size_t>(Random15()) % list.size()];
    AudioDevice* audio = EngineAudio();
    const float volume = GameEffectsSoundGroup().GetVolume();
    if (audio && volume > 0.0f) audio->PlaySound3D(file, position, kSoundNear, kSoundFar, volume);
}

void zrSmartPed::Die() {
    // Exactly 0 marks the dead: the damage handlers, the visibility tests and deadTime compare
    // with it, so a negative rest must not remain.
    health = 0.0f;
    if (!settling) {
        settling = true;
        fallSpeed = 0.0f;
        pushOut.clear();
    }
    box_.Disable();
    // Played directly because SetAnimationState uses a different loop count for this animation;
    // the state is then set by hand.
    Play(type_ ? type_->Get(kPedAnimDieBack) : nullptr, 0.0f, 1, 0.25f);
    animationState = 7;
    PlaySoundOf(kPedSoundDie);
}

void zrSmartPed::OnUpdate(void* payload, int32_t size) {
    Step(StepTime(payload, size));
}

// The order matters: settling corrects the position before movement adds to it, and each part puts
// the box back in place when it is done.
void zrSmartPed::Step(float dt) {
    // 1. The skeleton: its tracks advance; the bones are posed only when the body is drawn.
    if (skeleton_) {
        skeleton_->Advance(dt);
        posePending_ = true;
    }
    if (health == 0.0f) deadTime += dt;
    // 2. Settling: sink, then be pushed out of what the box meets.
    if (settling) {
        // The speed grows first and then moves the body: from rest, a step of 0.02 s gives 5.5
        // units/s and a drop of 0.11.
        fallSpeed += 275.0f * dt;
        position.y -= fallSpeed * dt;
        box_.SetPosition(BoxCentre());
        pushOut.clear();
        if (box_.GetWorld()) {
            // Bit 1 is added for this one test only. OnContact fills pushOut while it runs, which
            // is why the list is emptied before and read after.
            box_.SetCollideBits(kPedestrianCollide | 1u);
            box_.TestCollisions();
            box_.SetCollideBits(kPedestrianCollide);
        }
        Vector3 push;
        for (const PushOut& p : pushOut)
            push += p.normal * p.depth;
        // One bad contact would otherwise spoil the position for good.
        if (Finite(push)) position += push;
        box_.SetPosition(BoxCentre());
    }
    // 3. Movement.
    if (engaged || animationState == 1 || animationState == 2) {
        // Standing states only turn on the spot, and only when engaged, since an idle pedestrian
        // otherwise does not get this far.
        if (animationState == 0 || animationState == 3) {
            Vector3 goal, aim;
            GetGoal(&goal, &aim);
            TurnToward(aim - position, ClampFloat(5.0f * dt, 0.0f, 1.0f));
        } else if (animationState < 7 && nextNode) {
            const float speed = GetMoveSpeed();
            Vector3 goal, aim;
            GetGoal(&goal, &aim);
            Vector3 d = goal - position;
            d.y = 0.0f;
            // The comparison is with the squared distance, so a factor of 5 widens the arrival
            // radius by the root of 5, about 2.24 times.
            if (kPedestrianArrival * arrivalFactor > d.LengthSquared()) {
                if (nextNode->neighbours.empty()) {
                    // A node without neighbours is the end of the way, and the pedestrian goes
                    // idle there.
                    SetAnimationState(0);
                } else {
                    const WorldGraphNode* left = currentNode;
                    currentNode = nextNode;
                    nextNode = PickRandomNeighbour(*currentNode, left);
                }
            }
            d.Normalize();
            const Vector3 wanted = d * speed;
            // The velocity closes a share of 2 * dt of the gap to the wanted one, 4% at 0.02 s, so
            // the walker rounds a corner instead of turning sharply.
            smoothedVelocity = LerpVector3(smoothedVelocity, Vector3(wanted.x, 0.0f, wanted.z), 2.0f * dt);
            smoothedVelocity.y = 0.0f;
            position += smoothedVelocity * dt;
            TurnToward(aim - position, ClampFloat(3.0f * dt, 0.0f, 1.0f));
            if (animationState == 6 && type_) {
                // Picks the left or right animation by which side of the body the movement points
                // to, and switches only when that side changes.
                const Animation* side = Vector3::Dot(RightAxis(), d) < 0.0f ? type_->Get(kPedAnimWalkLeftShoot)
                                                                  : type_->Get(kPedAnimWalkRightShoot);
                if (side != sideAnimation_) {
                    sideAnimation_ = side;
                    Play(side, skeleton_ ? skeleton_->GetTopTrackTime() : 0.0f, -1, 0.25f);
                }
            }
        }
        box_.SetPosition(BoxCentre());
        box_.SetOrientation(rotation);
    }
    // 4. The game's sound cooldown.
    LowerSoundCooldown(dt);
}

void zrSmartPed::OnVisTest(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    if (!q->camera) return;
    const BoundingBox b = box_.GetBounds();
    // The range is widened by the box's half diagonal, so a body partly inside 2000 units still
    // counts. This cheap test spares the frustum test for distant walkers.
    if ((q->camera->GetPosition() - b.centre).Length() > b.halfExtents.Length() + 2000.0f) return;
    if (!q->camera->GetFrustum().IntersectsBox(b)) return;
    q->visible = 1;
    q->KeepInMainViewUnlessLit(mesh_.get());
    // Only the game's own camera lays the shadow; other views that run this test do not. The dead
    // and the occluded have none.
    if (health != 0.0f && !occluded && game.world && q->camera == game.world->GetCamera()) LayShadow();
}

void zrSmartPed::LayShadow() {
    if (!shadowTexture_ || !game.world) return;
    const int32_t frame = game.world->GetFrameNumber();
    // One shadow per frame, however often the test runs. The frame is recorded only once a sink is
    // found, so an early return does not use it up.
    if (frame == shadowFrame_) return;
    WorldFileLoader* world = game.world->GetWorld();
    CarEffectsSink* sink = world ? world->GetCarEffects() : nullptr;
    if (!sink) return;
    shadowFrame_ = frame;
    CarShadowInfo s;
    // The shadow goes through the cars' interface, so the entity's id stands in the car's place to
    // tell the shadows apart.
    s.carId = static_cast<int32_t>(GetId());
    s.width = kPedestrianShadowSize;
    s.length = kPedestrianShadowSize;
    s.rotation = rotation;
    s.position = BodyOrigin();
    s.texture = shadowTexture_.get();
    const float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    std::copy(colour, colour + 4, s.colour);
    sink->UpdateCarShadow(s);
    ++shadowsLaid;
}

void zrSmartPed::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender)) || !skeleton_ || !mesh_) return;
    const auto* r = static_cast<const zrRender*>(payload);
    // The game's own view counts the body's pixels in the first pass it draws in.
    bool counted = false;
    // A query that is still pending is not begun again, and only the main view's plain technique
    // can count.
    if (GetDeviceQuery() != 0 && !IsPending() && r->technique == 0 && r->camera && game.world &&
        r->camera == game.world->GetCamera()) {
        const uint32_t mask = static_cast<uint32_t>(mesh_->SelectTechnique(0));
        // True only for the lowest set bit of the mask. With mask 6 (passes 1 and 2), pass 1
        // counts, pass 2 does not because pass 1 lies below it, and pass 0 is not in the mask. The
        // range check comes first so that the shift stays below 32.
        counted = mask != 0 && r->pass >= 0 && r->pass < 32 && (mask & ((1u << r->pass) - 1u)) == 0 &&
                  (mask & (1u << r->pass)) != 0;
    }
    DrawBody(*r, counted);
}

Matrix4 PedestrianBodyMatrix(const Vector3& position, const Quaternion& rotation) {
    Matrix4 world = Matrix4::Scaling(Vector3(kPedestrianScale, kPedestrianScale, kPedestrianScale)) *
                    Matrix4::Rotation(rotation);
    // Set after the product, so the lift is neither scaled again nor rotated.
    world.SetTranslation(position + Vector3(0.0f, kBodyLift, 0.0f));
    return world;
}

void zrSmartPed::DrawBody(const zrRender& r, bool counted) {
    const Matrix4 world = PedestrianBodyMatrix(position, rotation);
    // Posing is done once after a step, on the first draw; further passes and views reuse the
    // bones.
    if (posePending_) {
        skeleton_->Pose();
        posePending_ = false;
    }
    if (counted) Begin();
    skeleton_->Render(world, r.pass, r.technique);
    if (counted) End();
}

// Turns down the contact for the physics and notes the plane instead, and Step pushes the body out
// by itself. Sensors of category 0x10 are dismissed before anything is noted.
void zrSmartPed::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    c->accept = 0;
    const uint32_t category = c->other ? c->other->GetCategoryBits() : 0u;
    if (category & 0x10u) {
        c->proceed = 0;
        return;
    }
    // Written as a negated comparison so that a NaN depth is turned away along with zero and
    // negative ones.
    if (!(category & (1u | 2u | 0x200u)) || !(c->depth > 0.0f) || !Finite(c->normal)) return;
    settling = true;
    const float distance = Vector3::Dot(c->normal, c->position);
    // Contacts on the same plane are merged and the deepest kept. Two pieces of one floor with
    // depths 0.3 and 0.5 thus lift the body by 0.5, not 0.8.
    for (PushOut& p : pushOut) {
        if (std::fabs(p.normal.x - c->normal.x) <= 0.0001f && std::fabs(p.normal.y - c->normal.y) <= 0.0001f &&
            std::fabs(p.normal.z - c->normal.z) <= 0.0001f && std::fabs(p.distance - distance) <= 1.0f) {
            p.depth = std::max(p.depth, c->depth);
            return;
        }
    }
    pushOut.push_back({c->normal, distance, c->depth});
    // A floor resets the fall to a small speed rather than to zero, so the body keeps pressing
    // down and meets the floor again at the next step.
    if (c->normal.y > kFloorNormal) fallSpeed = 10.0f;
}

void zrSmartPed::OnDamage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrDamageMessage)) || health == 0.0f) return;
    const auto* d = static_cast<const zrDamageMessage*>(payload);
    const float amount = ScaleDamage(d->amount, d->kind, 5);
    // NaN health would fail the test for death below and also differ from 0, leaving a pedestrian
    // that cannot die.
    if (!std::isfinite(amount)) return;
    health -= amount;
    if (health <= 0.0f) Die();
}

// Passes the leading part to OnDamage and goes on only if this very hit was fatal, as the first
// line turns away those already dead. Damage of kind 1 then turns the body at right angles to the
// hit: a normal of (1,0,0) gives (0,0,-1), or (0,0,1) when the random number is even. A vertical
// normal leaves the rotation as it is.
void zrSmartPed::OnExtDamage(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrDamageMessage)) || health == 0.0f) return;
    OnDamage(payload, static_cast<int32_t>(sizeof(zrDamageMessage)));
    if (health != 0.0f || size < static_cast<int32_t>(sizeof(zrExtDamageMessage))) return;
    const auto* e = static_cast<const zrExtDamageMessage*>(payload);
    if (e->damage.kind != 1) return;
    Vector3 face = Vector3::Cross(Vector3(0.0f, 1.0f, 0.0f), Vector3(e->contactNormal.x, 0.0f, e->contactNormal.z));
    if (face.LengthSquared() < 1e-8f) return;
    face.Normalize();
    if (Random15() % 2 == 0) face = face * -1.0f;
    rotation = Facing(face);
    box_.SetOrientation(rotation);
}

// ---- zrScriptPed -----------------------------------------------------------------------------------

zrScriptPed::zrScriptPed(const PedestrianGame& g, const PedestrianType* type) : zrSmartPed(g, type) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrPedScript, OnPedScript);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrDamageMessage, OnDamage);
    ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnCamModeOverride);
    ZR_HANDLE_MESSAGE(msg::zrCamMode, OnCamMode);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrCollision, OnCollision);
    if (type_ && skeleton_) {
        // The base constructor attaches only the unarmed animations and the type's attacks; those
        // needed for shooting, launching and praying are added here.
        for (PedestrianAnimation a : {kPedAnimStandShoot, kPedAnimWalkForwardShoot, kPedAnimRunForwardShoot, kPedAnimWalkLeftShoot,
                                      kPedAnimWalkRightShoot, kPedAnimLaunch, kPedAnimPray})
            if (const Animation* anim = type_->Get(a)) skeleton_->AttachAnimation(anim);
    }
    maxHealth = 50.0f;
    arrivalFactor = 5.0f;
    SetAnimationState(0);
}

WString zrScriptPed::GetTypeFolderName() const {
    return type_ ? type_->name : WString();
}

void zrScriptPed::AttachAnimation(const Animation* animation) {
    if (skeleton_ && animation) skeleton_->AttachAnimation(animation);
}

// Unlike the base version it leaves target, engagement and animation as they are and stays at its
// present position instead of moving to a node, so a script may set these before the pedestrian
// enters the scene.
void zrScriptPed::OnSceneAdd() {
    PhysicsWorld* world = game.world ? game.world->GetPhysicsWorld() : nullptr;
    if (world && !inScene_) {
        box_.AddToWorld(world);
        inScene_ = true;
    }
    box_.Enable();
    health = maxHealth;
    settling = false;
    SetPlacement(position, rotation);
}

void zrScriptPed::SetAnimationState(int32_t state) {
    // Praying is known only to this class; the other states go to the base, whose switch has no
    // case for 8.
    if (state == 8 && state != animationState) {
        animationState = 8;
        Play(type_ ? type_->Get(kPedAnimPray) : nullptr, 0.0f, -1, 0.25f);
        PlaySoundOf(kPedSoundPray);
        return;
    }
    zrSmartPed::SetAnimationState(state);
}

// Applies the fields whose flags are set, in a fixed order: mode, extra animation, health, target.
// The extra animation pair is overwritten by each message, even one that carries none.
void zrScriptPed::OnPedScript(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrPedScript))) return;
    const auto* s = static_cast<const zrPedScript*>(payload);
    if (s->setMode) {
        mode = s->mode;
        if (mode == 3) {
            Die();
            // Die starts the settling; clearing it leaves the corpse at the height where the
            // script had it.
            settling = false;
        } else {
            SetAnimationState(0);
        }
    }
    playAnimation = s->setAnimation;
    extraAnimation = s->animation;
    if (mode == 0 && playAnimation && extraAnimation && skeleton_) {
        skeleton_->PlayAnimation(extraAnimation, 0.0f, -1, 0.0f, 1.0f);
        posePending_ = true;
    }
    // A script that kills does not revive with the health it carries.
    if (s->setHealth && std::isfinite(s->health) && !(s->setMode && mode == 3)) health = s->health;
    if (s->setMaxHealth && std::isfinite(s->maxHealth)) maxHealth = s->maxHealth;
    if (s->target != 0) target = s->target;
    nodeA.neighbours.clear();
    // Step moves only with a next node, so a target needs a path even if no graph is near. These
    // two private nodes provide it, while GetGoal puts the target's own position before that of
    // nodeB.
    currentNode = &nodeA;
    if (target != 0) {
        nodeA.neighbours.push_back(&nodeB);
        nextNode = &nodeB;
    }
}

void zrScriptPed::OnUpdate(void* payload, int32_t size) {
    const float dt = StepTime(payload, size);
    EntityRegistry* registry = Registry();
    // 1. A corpse far from the camera goes.
    zrCamera* camera = game.world ? game.world->GetCamera() : nullptr;
    // Measured from the main camera, so a body in view nearby stays. The return after the removal
    // keeps the rest of the step off a destroyed entity.
    if (health == 0.0f && camera &&
        (camera->GetPosition() - position).LengthSquared() > kCorpseRemoveDistance * kCorpseRemoveDistance) {
        DestroyEntity();
        return;
    }
    // 2. Is the target in sight?
    if (animationState != 7 && registry) {
        zrTargetMessage answer;
        if (target != 0 && QueryEntityTarget(registry, static_cast<uint32_t>(target), &answer, 0)) {
            // A target without health or geometry is a mere place, so there is nothing to sight
            // and the pedestrian simply goes for it. A target with no health left ends the
            // engagement.
            if (answer.maxHealth == 0.0f || !answer.geometry) {
                engaged = true;
            } else if (answer.health == 0.0f) {
                engaged = false;
            } else {
                sightTimer -= dt;
                // One ray per quarter second; in between, engaged keeps the last answer.
                if (sightTimer < 0.0f) {
                    if (zrViewRay* ray = game.viewRay) {
                        const Vector3 eye = position + Vector3(0.0f, 10.0f, 0.0f);
                        Vector3 direction = answer.position - eye;
                        direction.Normalize();
                        ray->Set(eye, direction);
                        ray->target = answer.geometry;
                        // The ray starts inside or close to the pedestrian's own box, which would
                        // otherwise get in its way. Both pointers are cleared after the cast
                        // because the ray belongs to the game and must not keep hold of objects
                        // that may go.
                        ray->ignored = &box_;
                        engaged = ray->Cast(nullptr, kSightLength);
                        ray->target = nullptr;
                        ray->ignored = nullptr;
                    } else {
                        engaged = true;
                    }
                    sightTimer = kSightInterval;
                }
            }
        }
    }
    // 3. Praying faces the look-at point.
    if (animationState == 8) TurnToward(lookAt - position, ClampFloat(3.0f * dt, 0.0f, 1.0f));
    // 4. The base step.
    Step(dt);
}

void zrScriptPed::OnVisTest(void* payload, int32_t size) {
    // The skeleton advances in the step only.
    if (!payload || size < static_cast<int32_t>(sizeof(VisibilityQuery))) return;
    auto* q = static_cast<VisibilityQuery*>(payload);
    if (!q->camera) return;
    BoundingBox b = box_.GetBounds();
    // A fallen body no longer fits the standing box, so a cube of 50 units each way around its
    // origin is tested instead. The range below uses the distance at which OnUpdate removes
    // corpses, so one is not hidden by range before it goes.
    if (health == 0.0f) {
        b.centre = BodyOrigin();
        b.halfExtents = Vector3(50.0f, 50.0f, 50.0f);
    }
    if ((q->camera->GetPosition() - b.centre).Length() > b.halfExtents.Length() + kCorpseRemoveDistance) return;
    if (!q->camera->GetFrustum().IntersectsBox(b)) return;
    q->visible = 1;
    q->KeepInMainViewUnlessLit(mesh_.get());
}

void zrScriptPed::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

void zrScriptPed::OnGetGeometry(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(PhysicsObject*))) return;
    *static_cast<PhysicsObject**>(payload) = &box_;
}

void zrScriptPed::OnTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    t->geometry = &box_;
    // Ten units up, the same height from which OnUpdate casts its own sight ray.
    t->position = position + Vector3(0.0f, 10.0f, 0.0f);
    t->rotation = rotation;
    t->health = health;
    t->maxHealth = maxHealth;
    t->radius = 0.5f;
    t->priority = priority;
}

void zrScriptPed::OnAddEntityListener(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrEntityIdMessage))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    // An id is kept once, however often it is added, so a single removal is enough.
    if (std::find(listeners.begin(), listeners.end(), id) == listeners.end()) listeners.push_back(id);
}

void zrScriptPed::OnDelEntityListener(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrEntityIdMessage))) return;
    const int32_t id = static_cast<const zrEntityIdMessage*>(payload)->id;
    listeners.erase(std::remove(listeners.begin(), listeners.end(), id), listeners.end());
}

void zrScriptPed::OnCollision(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(CollisionPayload))) return;
    static_cast<CollisionPayload*>(payload)->proceed = 0;
}

}  // namespace zr
