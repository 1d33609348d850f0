/*
 * A character joins an animated skeleton, a physics body and box for the whole figure, one body
 * per bone linked by hinges, and weapons mounted on bones. LoadBody builds these from the
 * character's data, and OnSceneAdd then puts the boxes into physics. In each step BaseStep
 * advances the animation and SyncBoneBodies passes the pose on: from the skeleton to the bone
 * bodies normally, from the bodies back to the skeleton in a ragdoll. The ragdoll flags and the
 * blend decide the direction, which boxes collide and how OnContact answers.
 */
#include "actors/characters/character.h"

#include <algorithm>
#include <cmath>

#include "core/base/log.h"
#include "core/math/camera/camera.h"
#include "core/math/scalar.h"
#include "core/objects/registry.h"
#include "core/objects/step_messages.h"
#include "core/objects/target_messages.h"
#include "devices/meshes/mesh_instance.h"
#include "devices/meshes/skeleton.h"
#include "devices/meshes/soft_mesh.h"
#include "devices/video/video_device.h"
#include "vehicles/vehicle_messages.h"
#include "vehicles/weapons/projectiles.h"
#include "vehicles/weapons/turret.h"
#include "vehicles/weapons/weapon_mount.h"
#include "world/physics/physics_messages.h"
#include "world/physics/physics_runtime.h"
#include "world/physics/physics_world.h"
#include "world/world_game.h"
#include "world/world_object.h"

namespace zr {

namespace {

constexpr float kMainInertia = 20.0f;
constexpr float kDegreesToRadians = 0.017453293f;

Quaternion OrientationQuaternion(const Vector3& direction) {
    RotationRows r;
    MakeOrientationFromDirection(direction, &r);
    return Quaternion::FromMatrix(r);
}

// One non-zero side is enough; a bone whose half extents are all zero gets a body but no box.
bool HasExtent(const Vector3& v) {
    return v.x != 0.0f || v.y != 0.0f || v.z != 0.0f;
}

}  // namespace

zrCharacter::zrCharacter(WorldGame* g) : game(g) {
    ZR_HANDLE_MESSAGE(msg::zrSceneAdd, OnSceneAdd);
    ZR_HANDLE_MESSAGE(msg::zrSceneDel, OnSceneDel);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrVisTest, OnVisTest);
    ZR_HANDLE_MESSAGE(msg::zrRender, OnRender);
    ZR_HANDLE_MESSAGE(msg::zrContact, OnContact);
    ZR_HANDLE_MESSAGE(msg::zrGameReset, OnGameReset);
    ZR_HANDLE_MESSAGE(msg::zrTurretOrientation, OnTurretOrientation);
    ZR_HANDLE_MESSAGE(msg::zrOrientation, OnOrientation);
    ZR_HANDLE_MESSAGE(msg::zrGetGeometry, OnGetGeometry);
    ZR_HANDLE_MESSAGE(msg::zrTargetMessage, OnTarget);
    ZR_HANDLE_MESSAGE(msg::zrAddEntityListener, OnAddEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrDelEntityListener, OnDelEntityListener);
    ZR_HANDLE_MESSAGE(msg::zrCollisionCull, OnCollisionCull);
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;
    // The box exists even without a physics world, while the body does not. That is why the code
    // below tests mainBody before use but takes mainBox for granted.
    mainBox = std::make_unique<PhysicsBox>(Vector3(1.0f, 1.0f, 1.0f));
    if (world) mainBody = std::make_unique<PhysicsBody>(world);
}

zrCharacter::~zrCharacter() {
    // What the character made in the registry goes with it: nothing may keep pointing at it.
    EntityRegistry* registry = Registry();
    ReleaseAircraftWeapons(registry, weapons, this);
    if (registry && targetRayId != 0) registry->DestroyById(static_cast<uint32_t>(targetRayId));
    // Joints go first, since each one ties a parent's body to a child's and both must still exist
    // when it is released. The bodies follow before the boxes they were given as listeners.
    for (BoneBody& b : bones)
        b.joint.reset();
    for (BoneBody& b : bones) {
        b.body.reset();
        b.box.reset();
    }
    mainBody.reset();
    mainBox.reset();
    // The skeleton was built on a raw pointer to the body mesh, so it has to go before the mesh.
    skeleton.reset();
    mounts.clear();
    bodyMesh.reset();
}

// Once the character is in a registry that one is used; until then the game's registry stands in,
// and without a game the result is null.
EntityRegistry* zrCharacter::Registry() const {
    if (GetOwner()) return GetOwner();
    return game ? game->GetRegistry() : nullptr;
}

Matrix4 zrCharacter::WorldMatrix() const {
    return PlacementMatrix(rotation, position);
}

Vector3 zrCharacter::BodyPosition() const {
    return mainBody && mainBody->GetOdeBody() ? mainBody->GetPosition() : position;
}

// ---- building ------------------------------------------------------------------------------------

void zrCharacter::LoadBody(const CharacterData* data) {
    // Health and facing are set even when there is no data. In that case nothing else is built,
    // and the skeleton stays null, which is why later methods test for it.
    health = maxHealth = kCharacterHealth;
    facing = Vector3(0.0f, 0.0f, 1.0f);
    description = data;
    if (!data) return;
    PhysicsWorld* world = game ? game->GetPhysicsWorld() : nullptr;

    // The body mesh and the skeleton bound to it (without a video device: the skeleton alone).
    VideoDevice* video = game ? game->GetVideoDevice() : nullptr;
    const WString meshFile = data->folder + u"\\Body.ZRM";
    if (video) {
        if (video->GetFlags() & VideoDevice::kHardwareVertexProcessing)
            bodyMesh = std::make_unique<SoftMeshInstance>(meshFile);
        else
            bodyMesh = std::make_unique<MeshInstance>(meshFile);
        bodyMesh->SetOwner(game->GetWorldShaderParams());
    }
    skeleton = std::make_unique<Skeleton>(data->folder + u"\\Body.ZRSK", bodyMesh.get());

    // The mounts look up their bones by name, so the skeleton must be loaded by now.
    MountWeapons(*data);

    // The main body and its box about the body mesh's box.
    if (mainBody) {
        mainBody->Enable();
        mainBody->SetMass(kCharacterMass);
        mainBody->SetSphereInertia(kMainInertia);
        mainBody->SetOwner(this);
        mainBody->SetWatched(true);
    }
    const Vector3 half = data->bodyBounds.halfExtents;
    // The footprint is a square on the longer of x and z, with no half extent below 0.5. Half
    // extents of (0.3, 0.9, 0.2) become (0.5, 0.9, 0.5).
    const float r = std::max(std::max(half.x, half.z), 0.5f);
    mainBox->SetHalfExtents(Vector3(r, std::max(half.y, 0.5f), r));
    mainBox->SetOffset(data->bodyBounds.centre);
    mainBox->SetFlag(PhysicsObject::kActive, true);
    mainBox->SetOwner(this);
    mainBox->SetCategoryBits(kCharacterMainCategory);
    mainBox->SetCollideBits(kCharacterMainCollide);
    if (mainBody) mainBody->SetListener(mainBox.get());

    // The bone bodies in bind pose, their hinges, then the animated pose once.
    if (const SkeletonBone* root = CharacterRootBone(*skeleton)) {
        // Hinge anchors and axes are read from the bind pose, so the joints must be attached while
        // the bodies still stand in it, before SyncBoneBodies moves them.
        BuildBoneBodies(*root, world);
        BuildJoints(world);
    }
    SyncBoneBodies(0.0f);

    // The animation groups.
    auto group = [&](CharacterGroup g, std::initializer_list<CharacterAnimation> list) {
        // The order within a list matters: PlayTrackGroup recognises a playing group by its last
        // track.
        for (CharacterAnimation a : list)
            groups[static_cast<size_t>(g)].push_back(MakeGroupTrack(data->GetAnimation(a), a != kAnimStand1));
        skeleton->AttachAnimations(groups[static_cast<size_t>(g)]);
    };
    group(kGroupStand, {kAnimStand0, kAnimStand1});
    group(kGroupWalk, {kAnimWalk});
    group(kGroupRun, {kAnimRun});
    group(kGroupJump1, {kAnimJump1});
    group(kGroupJump2, {kAnimJump2});
    group(kGroupJump3, {kAnimJump3});
    ragdoll = false;
    ragdollBlend = 0.0f;
    ragdollSleeping = false;
    ragdollRestTime = 0.0f;
}

void zrCharacter::MountWeapons(const CharacterData& data) {
    EntityRegistry* registry = game ? game->GetRegistry() : nullptr;
    std::vector<zrTurret*> turrets;
    for (const CharacterMount& m : data.mounts) {
        // The mount keeps a pointer into the skeleton, which therefore must outlive every use of
        // the mount. A mount naming a bone the skeleton lacks is left out, weapons included.
        const SkeletonBone* bone = skeleton->FindBone(m.bone);
        if (!bone) continue;
        WeaponMount mount;
        mount.point = m.point.first;
        mount.bone = bone;
        // The weapon points along its bone's negated direction (every mount has its bone).
        mount.rotation = OrientationQuaternion((bone->head - bone->tail).Normalized());
        std::vector<MeshInstanceEntry>* parts = nullptr;
        if (game && game->GetVideoDevice()) {
            mount.mesh = std::make_unique<MeshInstance>(m.meshFile);
            mount.mesh->SetOwner(game->GetWorldShaderParams());
            parts = &mount.mesh->GetEntries();
        } else {
            mount.fileParts = std::make_unique<std::vector<MeshInstanceEntry>>(m.fileParts);
            parts = mount.fileParts.get();
        }
        // A game without a registry keeps the weapons nowhere: none are made.
        if (registry) {
            // All mounts append to one turret list, and the old size marks where this mount's
            // share begins: with 2 turrets present and 3 added, entries 2 to 4 are its own.
            const size_t before = turrets.size();
            // The namespace is spelled out because the member function of the same name would hide
            // the free one.
            zr::MountWeapons(game, *parts, turrets, this, WStringView());
            for (size_t i = before; i < turrets.size(); ++i)
                if (turrets[i]) {
                    // Ids are stored instead of pointers. OnTurretOrientation searches the mount's
                    // list to find the mount carrying a weapon, and the destructor hands the
                    // character's full list over for release.
                    mount.turrets.push_back(turrets[i]->GetId());
                    weapons.push_back(turrets[i]->GetId());
                }
        }
        mounts.push_back(std::move(mount));
    }
    // Parents are linked once, after the last mount, so that the list passed on holds the turrets
    // of all mounts.
    if (registry) LinkTurretParents(game, turrets, this);
}

// Adds the bone and then its subtree, so a parent always precedes its children and the root is
// entry 0, which BaseStep relies on. The returned index is how the parent records its child.
int32_t zrCharacter::BuildBoneBodies(const SkeletonBone& bone, PhysicsWorld* world) {
    const int32_t index = static_cast<int32_t>(bones.size());
    bones.emplace_back();
    {
        // The reference lives only inside this block: the recursion below grows the vector and may
        // move its elements, so afterwards the entry is reached by index again.
        BoneBody& b = bones.back();
        b.bone = &bone;
        if (HasExtent(bone.boxHalfExtents)) {
            b.box = std::make_unique<PhysicsBox>(bone.boxHalfExtents);
            b.box->SetFlag(PhysicsObject::kActive, true);
            b.box->SetOwner(this);
            b.box->SetCategoryBits(kCharacterMainCategory);
            b.box->SetCollideBits(kCharacterMainCollide);
        }
        if (world) {
            b.body = std::make_unique<PhysicsBody>(world);
            b.body->SetOwner(this);
            b.body->SetWatched(true);
            if (b.box) b.body->SetListener(b.box.get());
            Vector3 at;
            Quaternion q;
            // The identity matrix means no animation, which places the body in the bone's bind
            // pose in model space.
            BoneBodyFrame(bone, Matrix4::Identity, &at, &q);
            b.body->SetPosition(at);
            b.body->SetOrientation(q);
        }
    }
    for (const SkeletonBone& child : bone.children) {
        const int32_t c = BuildBoneBodies(child, world);
        bones[static_cast<size_t>(index)].children.push_back(c);
    }
    return index;
}

// Each joint is stored with the child bone, so the root has none, and its mass and inertia are not
// set here. Without a world there are no bodies to connect; with one, every bone has a body, so
// both ends can be used unchecked.
void zrCharacter::BuildJoints(PhysicsWorld* world) {
    if (!world) return;
    for (size_t i = 0; i < bones.size(); ++i) {
        for (int32_t c : bones[i].children) {
            BoneBody& parent = bones[i];
            BoneBody& child = bones[static_cast<size_t>(c)];
            JointDesc fallback;
            const JointDesc* j = description ? FindJoint(description->joints, parent.bone->name, child.bone->name)
                                             : nullptr;
            // A pair of bones the data does not describe still gets a hinge, with the default
            // values of JointDesc.
            if (!j) j = &fallback;
            child.joint = std::make_unique<HingeJoint>(world);
            child.joint->SetBodies(parent.body.get(), child.body.get());
            // ODE stores a hinge's anchor and axis relative to the attached bodies, so attaching
            // has to come before both are set.
            child.joint->Attach();
            child.joint->SetAnchor(child.bone->head);
            const Vector3 d1 = (parent.bone->tail - parent.bone->head).Normalized();
            const Vector3 d2 = (child.bone->tail - child.bone->head).Normalized();
            // The axis is perpendicular to both bones, so the child swings in the plane they span
            // in the bind pose.
            const Vector3 axis = Vector3::Cross(d1, d2).Normalized();
            child.joint->SetAxis(axis.x, axis.y, axis.z);
            child.body->SetMass(j->mass);
            // The lower bound of 1 gives a bone without a box a usable inertia as well.
            child.body->SetSphereInertia(std::max(child.bone->boxHalfExtents.Length(), 1.0f));
            HingeLimits limits;
            limits.enabled = j->limit1 != 0 ? 1 : 0;
            limits.low = j->minAngle1 * kDegreesToRadians;
            limits.high = j->maxAngle1 * kDegreesToRadians;
            child.joint->SetLimits(limits);
        }
    }
}

// Moves the character at once, while the bone bodies follow at the next SyncBoneBodies. A position
// or rotation that is not finite is refused as a whole, leaving the old placement.
void zrCharacter::SetTransform(const Vector3& newPosition, const Quaternion& newRotation) {
    if (!IsFinite(newPosition) || !IsFinite(newRotation)) return;
    position = newPosition;
    rotation = newRotation;
    rotation.Normalize();
    if (mainBody) mainBody->SetPosition(position);
    // A new place is no motion of the bone bodies.
    bodiesPlaced = false;
}

void zrCharacter::PlayTrackGroup(std::vector<AnimationTrack>& group, float start, int32_t loops, float blend,
                                 float speed) {
    if (!skeleton || group.empty()) return;
    const std::vector<AnimationTrack*>& playing = skeleton->GetTracks();
    // If this group is already playing it runs on and the new start, loops, blend and speed are
    // ignored, so asking for the same group in every step does not restart it.
    if (!playing.empty() && playing.back()->animation == group.back().animation) return;
    for (AnimationTrack& t : group) {
        t.startTime = start;
        t.plays = loops;
        t.blendTime = blend;
        t.speed = speed;
    }
    skeleton->PlayTracks(group);
}

// ---- the step ------------------------------------------------------------------------------------

void zrCharacter::OnUpdate(void* payload, int32_t size) {
    BaseStep(StepTimeOf(payload, size));
}

// The order matters: the skeleton moves first, then a ragdoll's placement is taken from its root
// body, then sleep is decided, and SyncBoneBodies uses all three results.
void zrCharacter::BaseStep(float dt) {
    // A sleeping ragdoll's bones keep the pose its resting bodies gave them: the tracks only advance.
    const bool resting = ragdoll && ragdollSleeping && ragdollBlend == 1.0f;
    if (skeleton) {
        if (resting)
            skeleton->Advance(dt);
        else
            skeleton->Update(dt);
    }
    if (mainBody) {
        Vector3 v = mainBody->GetLinearVelocity();
        // Sideways speed is braked while vertical speed is left to physics. A 0.02 s step removes
        // 30%, so 10 becomes 7; from 1/15 s upwards the body stops sideways at once.
        const float k = ClampFloat(15.0f * dt, 0.0f, 1.0f);
        v.x -= k * v.x;
        v.z -= k * v.z;
        mainBody->SetLinearVelocity(v);
    }
    if (ragdoll) {
        // The character lies where its root bone's body lies.
        ragdollBlend = 1.0f;
        if (!bones.empty() && bones[0].body) {
            const Vector3 at = bones[0].body->GetPosition();
            const Quaternion q = bones[0].body->GetOrientation();
            // A simulation result that is not finite is ignored, and the character stays where it
            // last lay.
            if (IsFinite(at) && IsFinite(q)) {
                position = at;
                rotation = q;
                if (mainBody) mainBody->SetPosition(position);
            }
        }
    } else {
        ragdollBlend -= ragdollBlend * ClampFloat(2.0f * dt, 0.0f, 1.0f);
    }
    if (ragdoll) UpdateRagdollSleep(dt);
    // Skipped only if the ragdoll slept before this step and still does. A ragdoll woken just now
    // goes on, so its boxes get their collide bits back in the same step.
    if (resting && ragdollSleeping) return;
    SyncBoneBodies(dt);
}

void zrCharacter::UpdateRagdollSleep(float dt) {
    bool awake = false;
    // Falling asleep disabled every body, so a single enabled one means that something has woken
    // it.
    for (const BoneBody& b : bones)
        if (b.body && b.body->IsEnabled()) awake = true;
    // Woken by a touch: the whole ragdoll takes part again.
    if (ragdollSleeping && awake) {
        ragdollSleeping = false;
        ragdollRestTime = 0.0f;
        restPlaces.clear();
        for (BoneBody& b : bones)
            if (b.body) b.body->Enable();
    }
    if (ragdollSleeping) return;
    // Still: no body has left the place it had when the rest began (a ragdoll lying on the ground
    // keeps trembling a little; its speeds never all fall to nothing).
    bool still = restPlaces.size() == bones.size();
    // Places are compared with those at the start of the rest, not with the previous step, so a
    // slow slide adds up and is noticed.
    for (size_t i = 0; still && i < bones.size(); ++i)
        if (bones[i].body &&
            (bones[i].body->GetPosition() - restPlaces[i]).LengthSquared() > kRagdollRestDistance * kRagdollRestDistance)
            still = false;
    // One body beyond the distance restarts the whole wait, with new places for all bodies.
    if (!still) {
        restPlaces.assign(bones.size(), Vector3());
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].body) restPlaces[i] = bones[i].body->GetPosition();
        ragdollRestTime = 0.0f;
        return;
    }
    ragdollRestTime += dt;
    if (ragdollRestTime <= kRagdollSleepTime) return;
    ragdollSleeping = true;
    ragdollRestTime = 0.0f;
    restPlaces.clear();
    // Asleep it makes no contacts: the one-sided contacts of a lying ragdoll would wake it.
    for (BoneBody& b : bones) {
        if (b.body) {
            // Speeds are cleared so that a later wake begins from rest and not with leftover
            // trembling.
            b.body->SetLinearVelocity(Vector3());
            b.body->SetAngularVelocity(Vector3());
            b.body->Disable();
        }
        if (b.box) b.box->SetCollideBits(0u);
    }
}

void zrCharacter::SyncBoneBodies(float dt) {
    if (!skeleton) return;
    const std::vector<Matrix4>& matrices = skeleton->GetBoneMatrices();
    // A bone whose index has no matrix falls back to the identity, meaning its bind pose.
    auto matrixOf = [&](const SkeletonBone& bone) -> const Matrix4& {
        return bone.index >= 0 && bone.index < static_cast<int32_t>(matrices.size())
                   ? matrices[static_cast<size_t>(bone.index)]
                   : Matrix4::Identity;
    };
    if (!ragdoll) {
        ragdollSleeping = false;
        ragdollRestTime = 0.0f;
        restPlaces.clear();
        for (BoneBody& b : bones) {
            if (!b.body) continue;
            // Read before the body is moved, since the velocity below is the distance between the
            // old and new places over the step: 0.1 units in 0.02 s gives 5 units per second.
            const Vector3 old = b.body->GetPosition();
            Vector3 at;
            Quaternion q;
            BoneBodyFrame(*b.bone, matrixOf(*b.bone), &at, &q);
            const Vector3 placed = position + rotation.Rotate(at);
            // The bone's own turn comes first and the character's second; the ragdoll branch
            // undoes this by multiplying with the inverse on the same side.
            Quaternion turned = q * rotation;
            turned.Normalize();
            b.body->SetPosition(placed);
            b.body->SetOrientation(turned);
            // The first placement after a new place is no motion: a ragdoll starting right after
            // would fly off at the speed of the jump to it (the bodies are made at the origin).
            b.body->SetLinearVelocity(dt != 0.0f && bodiesPlaced ? (placed - old) / dt : Vector3());
            b.body->SetAngularVelocity(Vector3());
            // The animation places these bodies, so the simulation must not move them as well. The
            // velocity set above is what they start with when a ragdoll begins.
            b.body->Disable();
            if (b.box) {
                b.box->SetCategoryBits(kCharacterBoneCategory);
                // While animated, only bones marked for damage look for collisions; the main box
                // represents the character for the rest.
                b.box->SetCollideBits(b.damage ? kCharacterBoneCollide : 0u);
            }
        }
        bodiesPlaced = true;
        if (mainBody) mainBody->Enable();
        mainBox->SetCategoryBits(kCharacterMainCategory);
        mainBox->SetCollideBits(kCharacterMainCollide);
        return;
    }
    const Quaternion inverse = rotation.Conjugate();
    for (BoneBody& b : bones) {
        if (!b.body) continue;
        Vector3 at;
        Quaternion q;
        BoneBodyFrame(*b.bone, matrixOf(*b.bone), &at, &q);
        // World placement is brought back into the character's own space, the space in which the
        // skeleton's bone matrices are kept.
        const Vector3 simulatedAt = inverse.Rotate(b.body->GetPosition() - position);
        Quaternion simulated = b.body->GetOrientation() * inverse;
        simulated.Normalize();
        // BaseStep sets the blend to 1 in a ragdoll, so there the simulated placement replaces the
        // animated one completely.
        const Vector3 p = LerpVector3(at, simulatedAt, ragdollBlend);
        const Quaternion r = QuaternionSlerpNormalized(q, simulated, ragdollBlend);
        // A bone with a placement that is not finite keeps its previous matrix, so the bad value
        // never reaches the mesh.
        if (IsFinite(p) && IsFinite(r)) skeleton->SetBoneMatrix(b.bone->index, BoneSkinMatrix(*b.bone, p, r));
        if (!ragdollSleeping) b.body->Enable();
        if (b.box) {
            b.box->SetCategoryBits(kCharacterBoneCategory);
            b.box->SetCollideBits(ragdollSleeping ? 0u : kCharacterBoneCollide);
        }
    }
    // The bones collide for themselves now, and an active upright box would hold the ragdoll up or
    // push against it.
    if (mainBody) mainBody->Disable();
    mainBox->SetCategoryBits(0);
    mainBox->SetCollideBits(0);
}

// ---- messages ------------------------------------------------------------------------------------

void zrCharacter::OnSceneAdd() {
    for (BoneBody& b : bones)
        if (b.box) AddToPhysics(game, b.box.get());
    AddToPhysics(game, mainBox.get());
}

void zrCharacter::OnSceneDel() {
    for (BoneBody& b : bones)
        if (b.box) RemoveFromPhysics(b.box.get());
    RemoveFromPhysics(mainBox.get());
}

void zrCharacter::OnVisTest(void* payload, int32_t size) {
    // The main box serves here in a ragdoll too: its collide bits are 0 then, but BaseStep keeps
    // its body at the root bone.
    AnswerBoxVisibility(*mainBox, bodyMesh.get(), payload, size);
}

void zrCharacter::OnRender(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrRender))) return;
    const auto* r = static_cast<const zrRender*>(payload);
    const Matrix4 world = WorldMatrix();
    if (skeleton && bodyMesh) skeleton->Render(world, r->pass, r->technique);
    for (const WeaponMount& m : mounts) {
        if (!m.mesh) continue;
        Vector3 at;
        Quaternion q;
        MountPlacement(m, &at, &q);
        RenderAircraftModel(m.mesh.get(), PlacementMatrix(q, at), payload, size);
    }
    // The bone boxes' edges in white, for the testers (DEBUG 1), in the body's first pass.
    VideoDevice* video = game ? game->GetVideoDevice() : nullptr;
    if (!video || !game->IsDebug() || !bodyMesh) return;
    const int32_t mask = bodyMesh->SelectTechnique(r->technique);
    // The lowest set bit of the mask is the body's first pass: a mask of 6 gives 2, so the edges
    // are drawn in pass 1. The range test keeps the shift within 32 bits.
    if (mask == 0 || r->pass < 0 || r->pass > 31 || (mask & -mask) != static_cast<int32_t>(1u << r->pass)) return;
    const ColorF white{1, 1, 1, 1};
    for (const BoneBody& b : bones) {
        if (!b.box) continue;
        Vector3 corners[8];
        int32_t edges[24];
        // The 24 entries are 12 pairs of corner indices, one pair per edge.
        b.box->GetWireframe(corners, edges);
        for (int32_t e = 0; e < 24; e += 2)
            video->DrawLine(corners[edges[e]], corners[edges[e + 1]], white);
    }
}

void zrCharacter::OnGameReset() {
    DestroyEntity();
}

// Answers by writing into the sender's payload; one that is missing or too small is left
// untouched.
void zrCharacter::OnOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrOrientation))) return;
    auto* o = static_cast<zrOrientation*>(payload);
    o->position = position;
    o->rotation = rotation;
}

// Carries the mount's point and direction through the bone's current pose and then through the
// character's placement, so a weapon follows both the animation and a ragdoll. The output
// parameter facing hides the member of that name.
void zrCharacter::MountPlacement(const WeaponMount& mount, Vector3* at, Quaternion* facing) const {
    Vector3 point = mount.point;
    Vector3 direction = RotationRows::FromQuaternion(mount.rotation).Row(2);
    if (skeleton) skeleton->TransformByBone(mount.bone, &point, &direction);
    *at = position + rotation.Rotate(point);
    Quaternion q = OrientationQuaternion(direction.Normalized()) * rotation;
    q.Normalize();
    *facing = q;
}

void zrCharacter::OnTurretOrientation(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTurretOrientation))) return;
    auto* ask = static_cast<zrTurretOrientation*>(payload);
    for (const WeaponMount& m : mounts)
        if (std::find(m.turrets.begin(), m.turrets.end(), ask->turret) != m.turrets.end()) {
            MountPlacement(m, &ask->orientation.position, &ask->orientation.rotation);
            return;
        }
    // A weapon the character does not carry: its own placement, carried into the world.
    ask->orientation.position = position + rotation.Rotate(ask->orientation.position);
    Quaternion q = ask->orientation.rotation * rotation;
    q.Normalize();
    ask->orientation.rotation = q;
}

void zrCharacter::OnTarget(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(zrTargetMessage))) return;
    auto* t = static_cast<zrTargetMessage*>(payload);
    t->position = position;
    t->rotation = rotation;
    t->velocity = Vector3();
    // Its own health: a fallen fighter is not a full-health target.
    t->health = health;
    t->maxHealth = maxHealth;
    t->radius = 10.0f;
    // A positive priority makes the character eligible for ChooseTarget, and anything above 0.5 is
    // preferred to it at any distance. The geometry field stays as the asker set it.
    t->priority = 0.5f;
}

void zrCharacter::OnAddEntityListener(void* payload, int32_t size) {
    listeners.OnAdd(payload, size);
}

void zrCharacter::OnDelEntityListener(void* payload, int32_t size) {
    listeners.OnDel(payload, size);
}

void zrCharacter::OnCollisionCull(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(CollisionPayload))) return;
    auto* c = static_cast<CollisionPayload*>(payload);
    // Two of its own boxes: every contact of theirs would be dropped (OnContact), so the pair is
    // not collided at all (a ragdoll's bones touch each other all the time).
    if (c->other && c->other->GetOwner() == this) c->proceed = 0;
}

bool zrCharacter::IsOwnObject(const PhysicsObject* object) const {
    return object && object->GetOwner() == this;
}

// Gives null for the main box, which belongs to no bone. The result points into the bone list and
// is valid only as long as that list does not change.
const BoneBody* zrCharacter::BoneOfObject(const PhysicsObject* object) const {
    if (!object) return nullptr;
    for (const BoneBody& b : bones)
        if (b.box.get() == object) return &b;
    return nullptr;
}

void zrCharacter::OnContact(void* payload, int32_t size) {
    if (!payload || size < static_cast<int32_t>(sizeof(ContactPayload))) return;
    auto* c = static_cast<ContactPayload*>(payload);
    const bool self = c->otherSurface == this;
    // Fully animated: contacts with other objects act on the main body, even if a bone's box was
    // touched. They carry no friction, as BaseStep already brakes sideways motion.
    if (ragdollBlend == 0.0f) {
        if (self) {
            c->accept = 0;
            return;
        }
        c->selfBody = mainBody.get();
        c->friction = 0.0f;
        c->softErp = 0.999f;
        return;
    }
    // A ragdoll accepts contacts only with things that have no body, so it rests on fixed geometry
    // and passes through moving objects; asleep, it accepts none.
    if (c->otherBody || ragdollSleeping) {
        c->accept = 0;
        return;
    }
    if (!self) c->keepOtherStill = 1;
    c->friction = 10.0f;
    c->softErp = 0.4f;
}

}  // namespace zr
