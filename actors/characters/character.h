// Characters on foot: a skinned, animated body that walks, runs and jumps by its animations' own
// root motion, carries weapons on its bones, aims with the mouse, fights with melee combos and
// falls as a ragdoll when it is struck hard or killed. Its look, skeleton, joints, combos, cameras
// and animations come from a character description (character_data.h).
//
// zrCharacter is the base: body, skeleton, physics, weapons, animation groups and the answers to the
// engine-wide messages. zrCharacterImpl adds control (the local player's input, which a human
// driver's zrHumanInput asks it to read, or an AI controller's zrAITarget), locomotion, aiming,
// combos, damage and cameras. Only zrCharacterImpl is ever made: the character spawner node makes
// it (CharactersSubsystem registers the function that does).
//
// Physics. A main body (mass 100) with the main box (the body mesh's box, its horizontal half size
// the larger of the two) carries the character while it is animated; it slides without friction
// and the root motion moves it, so it only pushes against the world. Every bone of the description's
// bone tree has a body (and a box when the bone has one), placed on the animated pose each step and
// left out of the simulation. While the character is ragdolled the bone bodies are simulated, held
// together by hinges with the description's limits, and the skeleton takes its bone matrices from
// them; the main box then collides with nothing. The bones of a running combo's damage bones
// collide with other characters even while animated, and strike each entity they touch once per
// move (zrHitDamage).
//
// Collision bits (category / collide):
//   main box      animated 1024 / 1025, ragdolled 0 / 0
//   bone box      ragdolled 0x20000 / 0x20001; animated 0x20000 / 0x20001 for a damage bone of the
//                 running move, else 0x20000 / 0
//
// Without a video device (the dedicated server, tests) a character has no meshes: its body box and
// attachment points come from the description and its weapons from the weapon meshes' files, and it
// moves, fights and falls all the same. Without a physics world it has no bodies.
//
// A character exists where mission logic runs: the spawner is not replicated to network clients,
// and replays do not carry a character's input.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "actors/characters/character_data.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/aircraft/aircraft_common.h"
#include "vehicles/spawn_parameters.h"
#include "world/physics/physics_body.h"
#include "world/physics/physics_joint.h"
#include "world/physics/physics_object.h"

namespace zr {

class InputManager;
class MeshInstance;
class Skeleton;
class WorldGame;
struct ContactPayload;

constexpr uint32_t kCharacterMainCategory = 1024;
constexpr uint32_t kCharacterMainCollide = 1025;
constexpr uint32_t kCharacterBoneCategory = 0x20000;
constexpr uint32_t kCharacterBoneCollide = 0x20001;
constexpr float kCharacterHealth = 150.0f;
constexpr float kCharacterMass = 100.0f;
// The ragdoll time of a dead character: it stays a ragdoll.
constexpr float kDeadRagdollTime = 1000000000.0f;
// How long every bone body of a ragdoll stays within kRagdollRestDistance of where it was when the
// rest began before the ragdoll sleeps.
constexpr float kRagdollSleepTime = 1.0f;
constexpr float kRagdollRestDistance = 0.5f;
// The ragdoll time the test key Y holds.
constexpr float kTestRagdollTime = 5.0f;

// The physics body of one bone.
struct BoneBody {
    const SkeletonBone* bone = nullptr;
    std::unique_ptr<PhysicsBox> box;  // only for a bone with a box
    std::unique_ptr<PhysicsBody> body;
    std::unique_ptr<HingeJoint> joint;  // to the parent's body; none for the root
    std::vector<int32_t> children;      // indices of the children's records
    bool damage = false;                // a damage bone of the running move
};

// A weapon carried at an attachment point of the body.
struct WeaponMount {
    Vector3 point;        // the attachment point (model space, bind pose)
    Quaternion rotation;  // its forward axis is the direction the weapon points along
    const SkeletonBone* bone = nullptr;
    std::unique_ptr<MeshInstance> mesh;                        // with a video device
    std::unique_ptr<std::vector<MeshInstanceEntry>> fileParts;  // without one
    std::vector<int32_t> turrets;  // the ids of the turrets made for it
};

// The six animation groups.
enum CharacterGroup : int32_t {
    kGroupStand = 0,
    kGroupWalk,
    kGroupRun,
    kGroupJump1,
    kGroupJump2,
    kGroupJump3,
    kCharacterGroupCount,
};

class zrCharacter : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrCharacter)
public:
    explicit zrCharacter(WorldGame* game);
    // Goes with its bodies, joints, meshes and skeleton, and destroys the turrets and weapons it
    // carries and its target ray.
    ~zrCharacter() override;
    zrCharacter(const zrCharacter&) = delete;
    zrCharacter& operator=(const zrCharacter&) = delete;

    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    virtual void OnGameReset();
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnTurretOrientation(void* payload, int32_t size);
    virtual void OnGetGeometry() {}
    virtual void OnTarget(void* payload, int32_t size);
    virtual void OnAddEntityListener(void* payload, int32_t size);
    virtual void OnDelEntityListener(void* payload, int32_t size);
    // Pairs of its own boxes are not collided.
    void OnCollisionCull(void* payload, int32_t size);

    // Builds body, skeleton, weapons, physics, bone bodies and animation groups from a description
    // (null: a character without a body).
    void LoadBody(const CharacterData* data);
    // Stores position and rotation and moves the main body there.
    void SetTransform(const Vector3& newPosition, const Quaternion& newRotation);
    // Plays a group unless it already plays (the last playing track is the group's last track).
    void PlayTrackGroup(std::vector<AnimationTrack>& group, float start, int32_t loops, float blend, float speed);
    // The base part of a step: the skeleton advances, the main body's horizontal velocity is damped,
    // the ragdoll follow and the bone bodies' synchronisation.
    void BaseStep(float dt);
    // Puts the bone bodies on the animated pose, or the skeleton on the simulated one (ragdolled).
    void SyncBoneBodies(float dt);
    // Puts a still ragdoll to sleep and wakes a touched one.
    void UpdateRagdollSleep(float dt);
    // Where a weapon of the mount sits in the world (position, rotation facing its direction).
    void MountPlacement(const WeaponMount& mount, Vector3* at, Quaternion* facing) const;
    // The matrix of the character's rotation and position.
    Matrix4 WorldMatrix() const;
    // Where the main body is (the stored position without one).
    Vector3 BodyPosition() const;

    EntityRegistry* Registry() const;
    WorldGame* GetGame() const { return game; }
    const CharacterData* GetDescription() const { return description; }

    KillListeners listeners;
    WorldGame* game = nullptr;
    std::vector<WeaponMount> mounts;
    std::vector<int32_t> weapons;  // the turrets of every mount, in creation order
    const CharacterData* description = nullptr;
    Vector3 position;
    Quaternion rotation;
    Vector3 facing;
    float health = kCharacterHealth;
    float maxHealth = kCharacterHealth;
    std::unique_ptr<MeshInstance> bodyMesh;
    std::unique_ptr<Skeleton> skeleton;
    std::vector<BoneBody> bones;
    std::unique_ptr<PhysicsBox> mainBox;
    std::unique_ptr<PhysicsBody> mainBody;
    std::array<std::vector<AnimationTrack>, kCharacterGroupCount> groups;
    bool ragdoll = false;
    float ragdollBlend = 0.0f;
    // A ragdoll whose bodies have all stayed in place for kRagdollSleepTime sleeps: its bodies leave
    // the simulation and make no contacts, and its skeleton keeps the pose they gave, until the
    // ragdoll ends or something enables one of its bodies (then all take part again).
    bool ragdollSleeping = false;
    float ragdollRestTime = 0.0f;
    std::vector<Vector3> restPlaces;  // of the bone bodies when the rest began
    // Whether the bone bodies have been put on the animated pose once (their speed comes from the
    // placement before).
    bool bodiesPlaced = false;
    Vector3 aimForward{0.0f, 0.0f, 1.0f};
    int32_t targetRayId = 0;

protected:
    // The records of one bone and its subtree; answers the bone's record index.
    int32_t BuildBoneBodies(const SkeletonBone& bone, PhysicsWorld* world);
    void BuildJoints(PhysicsWorld* world);
    void MountWeapons(const CharacterData& data);
    // The bone box the contact's own object is, or null.
    const BoneBody* BoneOfObject(const PhysicsObject* object) const;
    bool IsOwnObject(const PhysicsObject* object) const;
};

class zrCharacterImpl : public zrCharacter {
    ZR_ENTITY_CLASS(zrCharacterImpl, zrCharacter)
public:
    // The description named by the spawn's type (an empty or unknown name: a random one).
    zrCharacterImpl(WorldGame* game, const EntitySpawnParameters& spawn);
    zrCharacterImpl(WorldGame* game, const EntitySpawnParameters& spawn, const CharacterData* data);

    void OnUpdate(void* payload, int32_t size) override;
    void OnRender(void* payload, int32_t size) override;
    void OnContact(void* payload, int32_t size) override;
    virtual void OnHitDamage(void* payload, int32_t size);
    virtual void OnHumanInput();
    virtual void OnHumanRender() {}
    virtual void OnCamOrientation(void* payload, int32_t size);
    virtual void OnCamModeOverride() {}
    virtual void OnCamMode(void* payload, int32_t size);
    virtual void OnCamEdit(void* payload, int32_t size);
    virtual void OnCamSave();
    virtual void OnAITarget(void* payload, int32_t size);

    // One step of dt seconds.
    void Step(float dt);
    // The input step with an input device (null: nothing is read).
    void ReadInput(InputManager* input);
    // Starts or queues moves for the action keys pressed in one step (AK_HIPUNCH .. AK_LOKICK).
    void MatchCombos(const std::vector<int32_t>& keys);
    void BeginCombo(const CharacterCombo* combo);
    void EndCombo();
    // No combo runs (the candidates are the root combos).
    bool Idle() const { return candidates == rootList; }

    // Combos.
    const CharacterCombo* current = nullptr;
    const std::vector<CharacterCombo*>* candidates = nullptr;
    const std::vector<CharacterCombo*>* rootList = nullptr;
    const CharacterCombo* queued = nullptr;
    std::vector<int32_t> hits;
    float comboTimer = 0.0f;
    float endTimer = 0.0f;
    float jumpTimer = 0.0f;
    int32_t movementState = 0;
    // Locomotion and control.
    Vector3 smoothedMotion;
    float ragdollTimer = 0.0f;
    bool moving = false;
    bool running = false;
    bool jumpRequested = false;
    bool firstLocomotion = true;
    Vector3 lastMove;
    Quaternion aimRotation;
    int32_t aiTarget = 0;
    int32_t aiMode = 0;

private:
    // The character's own copies of a combo's tracks (the description's records are shared).
    struct ComboTracks {
        const CharacterCombo* combo = nullptr;
        std::vector<AnimationTrack> begin;
        std::vector<AnimationTrack> end;
    };
    ComboTracks* TracksOf(const CharacterCombo* combo);
    void PlaySound(const WString& file);
    void PursueTarget();

    std::vector<std::unique_ptr<ComboTracks>> comboTracks_;
};

}  // namespace zr
