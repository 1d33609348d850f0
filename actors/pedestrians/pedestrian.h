// Pedestrians: lightweight animated people moved by their own code, not by the physics simulation.
// A pedestrian stands, turns toward and walks to a goal along graph nodes, plays scripted
// animations, shouts and prays, and falls down dead. Its physical presence is one box that it moves
// itself; contacts only push it out of what it sinks into while it settles.
//
// zrSmartPed is the base (type, skeleton, box, path following, animation states, settling, damage,
// death); the pedestrian spawner's pooled walkers are zrSmartPed. zrScriptPed is what mission nodes
// create: it adds scripting (zrPedScript), a target it watches with a line-of-sight test, answers
// to placement and target queries, listeners and removal of far corpses. A zrScriptPed takes no
// damage (only a script's mode 3 kills it) and asks the physics layer for no contacts.
//
// Placement: the reported position lies (cy + 10) x 1.61 below the box centre (cy the height of the
// type's bounds centre); the body is drawn from 10 x 1.61 above the position, scaled by 1.61.
//
// Box: category 0x1004, collide 0x1202, flag kActive. Animation states: 0 idle, 1 walk, 2 run (a
// shout), 3 stand shoot, 4 walk forward shoot, 5 run forward shoot, 6 side-step shooting, 7 dead, 8
// pray (scripted only). Shouts, prays and deaths share one cooldown per game.
//
// Each pedestrian is an occlusion query of its game's video device: when the game's own camera
// draws the body (the first pass it draws in), the draw is counted, and the answer sets the occluded
// flag (without a device it stays clear). A walker (the base) seen by the game's camera, alive and
// not occluded, lays its ground shadow once a frame: a square of kPedestrianShadowSize around its
// body origin, projected straight down with the "PedShadow.ZRT" picture by the world's shared
// shadow (the car shadow of the world's effects).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "actors/pedestrians/pedestrian_game.h"
#include "actors/pedestrians/pedestrian_type.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "core/objects/step_messages.h"
#include "devices/video/video_device.h"
#include "vehicles/scripted_pedestrian.h"
#include "world/physics/physics_object.h"
#include "world/world_file.h"

namespace zr {

class MeshInstance;
class Skeleton;
class Texture;
class WorldGame;
class zrViewRay;

constexpr uint32_t kPedestrianCategory = 0x1004;
constexpr uint32_t kPedestrianCollide = 0x1202;
constexpr float kPedestrianArrival = 4.0f;
constexpr float kCorpseRemoveDistance = 4000.0f;
// The ground shadow's full width and length.
constexpr float kPedestrianShadowSize = 20.0f;
constexpr const char16_t* kPedestrianShadowTexture = u"PedShadow.ZRT";

// Where a pedestrian standing at the position, turned by the rotation, draws its body: scaled by
// kPedestrianScale, its origin 10 x kPedestrianScale above the position.
Matrix4 PedestrianBodyMatrix(const Vector3& position, const Quaternion& rotation);

class zrSmartPed : public Entity, public OcclusionQuery {
    ZR_ENTITY_ROOT_CLASS(zrSmartPed)
public:
    zrSmartPed(const PedestrianGame& game, const PedestrianType* type);
    ~zrSmartPed() override;
    zrSmartPed(const zrSmartPed&) = delete;
    zrSmartPed& operator=(const zrSmartPed&) = delete;

    virtual void OnGameReset();
    virtual void OnSceneAdd();
    virtual void OnSceneDel();
    virtual void SetAnimationState(int32_t state);
    // The goal to move to and the point to face.
    virtual void GetGoal(Vector3* goal, Vector3* aim);
    virtual float GetMoveSpeed() const;
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnContact(void* payload, int32_t size);
    virtual void OnDamage(void* payload, int32_t size);
    virtual void OnExtDamage(void* payload, int32_t size);
    // The occlusion query's answer.
    void OnVisibility(bool hidden) override;

    // The base step.
    void Step(float dt);
    void Die();
    // Plays one of the kind's sounds when the game's cooldown allows.
    void PlaySoundOf(PedestrianSoundKind kind);
    void SetPlacement(const Vector3& position, const Quaternion& rotation);
    // Hands this frame's ground shadow to the world's effects (once a frame; nothing without a
    // shadow picture or effects).
    void LayShadow();
    // Draws the body; counted by the occlusion query when asked.
    void DrawBody(const zrRender& render, bool counted);
    Vector3 BoxCentre() const;
    Vector3 BodyOrigin() const;
    Vector3 RightAxis() const;
    Vector3 ForwardAxis() const;
    const PedestrianType* GetType() const { return type_; }
    Skeleton* GetSkeleton() const { return skeleton_.get(); }
    PhysicsBox& GetBox() { return box_; }
    EntityRegistry* Registry() const;

    PedestrianGame game;
    Vector3 position;
    Quaternion rotation;
    float health = 25.0f;
    float maxHealth = 25.0f;
    const WorldGraphNode* currentNode = nullptr;
    const WorldGraphNode* nextNode = nullptr;
    float lateralOffset = 0.0f;
    int32_t target = 0;
    bool engaged = false;
    float arrivalFactor = 1.0f;
    Vector3 smoothedVelocity;
    int32_t animationState = 8;
    bool settling = false;
    float fallSpeed = 0.0f;
    float deadTime = 0.0f;  // seconds since it died
    struct PushOut {
        Vector3 normal;
        float distance = 0.0f;
        float depth = 0.0f;
    };
    std::vector<PushOut> pushOut;
    bool occluded = false;
    int32_t shadowsLaid = 0;

protected:
    // Plays an animation of the type (nothing when it is missing).
    void Play(const Animation* animation, float start, int32_t loops, float blend);
    // Slerps the rotation by t toward facing the horizontal direction.
    void TurnToward(const Vector3& direction, float t);
    void LowerSoundCooldown(float dt);

    const PedestrianType* type_;
    std::unique_ptr<MeshInstance> mesh_;
    std::unique_ptr<Skeleton> skeleton_;
    PhysicsBox box_;
    bool inScene_ = false;
    const Animation* sideAnimation_ = nullptr;
    VideoDevice* video_ = nullptr;
    std::unique_ptr<Texture> shadowTexture_;
    int32_t shadowFrame_ = -1;
    bool posePending_ = true;  // the tracks moved since the bones were last posed
};

class zrScriptPed : public zrSmartPed, public ScriptedPedestrian {
    ZR_ENTITY_CLASS(zrScriptPed, zrSmartPed)
public:
    zrScriptPed(const PedestrianGame& game, const PedestrianType* type);

    void OnSceneAdd() override;
    void SetAnimationState(int32_t state) override;
    void OnUpdate(void* payload, int32_t size) override;
    void OnVisTest(void* payload, int32_t size) override;
    void OnDamage(void* payload, int32_t size) override {}
    virtual void OnPedScript(void* payload, int32_t size);
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnGetGeometry(void* payload, int32_t size);
    virtual void OnTarget(void* payload, int32_t size);
    virtual void OnCamModeOverride() {}
    virtual void OnCamMode() {}
    virtual void OnAddEntityListener(void* payload, int32_t size);
    virtual void OnDelEntityListener(void* payload, int32_t size);
    virtual void OnCollision(void* payload, int32_t size);

    // ScriptedPedestrian.
    float GetHitPoints() const override { return health; }
    WString GetTypeFolderName() const override;
    void AttachAnimation(const Animation* animation) override;
    void SetPriority(float p) override { priority = p; }

    int32_t mode = 0;
    uint8_t playAnimation = 0;
    const Animation* extraAnimation = nullptr;
    float sightTimer = 0.0f;
    Vector3 lookAt;
    float priority = 0.1f;
    std::vector<int32_t> listeners;
    WorldGraphNode nodeA;
    WorldGraphNode nodeB;
};

}  // namespace zr
