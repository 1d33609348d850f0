// The boss helicopter of a mission: a heavily armoured helicopter body that the player's weapons
// and the AI's target choosers aim at. It does not fly by itself: the boss spawn node builds it,
// starts it at its place with its list of target ids and registers it; from then on only
// zrChopperData moves it, and zrChopperRocket plays a rocket launch at a point.
//
// It shows the model of the helicopter type "Boss" (the first helicopter type when there is none),
// and that model's box is its body, which joins the physics world while it is in the scene, so
// that weapons hit it. Hits take row 6 of the damage-scale table, bullets (damage kind 2) a tenth of
// that; at no health left its listeners hear of it once, and it stays where it is.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/aircraft/aircraft_common.h"
#include "vehicles/vehicle_messages.h"
#include "world/physics/physics_object.h"

namespace zr {

class AudioDevice;
class ChopperType;
class MeshInstance;
class Sound;
class WorldGame;

constexpr uint32_t kBossBodyCategory = 0x8004;
constexpr uint32_t kBossBodyCollide = 4;
constexpr float kBossHealth = 4000.0f;
// The helicopter type the boss looks like.
extern const char16_t* const kBossTypeName;

class zrChopperBoss : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrChopperBoss)
public:
    enum State : int32_t { kNotStarted = 0, kStarted = 1, kDestroyed = 3 };

    explicit zrChopperBoss(WorldGame* game);
    ~zrChopperBoss() override;
    zrChopperBoss(const zrChopperBoss&) = delete;
    zrChopperBoss& operator=(const zrChopperBoss&) = delete;

    // Places the body, keeps the target ids and starts the rotor's sound. The spawn node calls it
    // before it registers the boss.
    void Start(const Vector3& position, const Quaternion& rotation, const std::vector<int32_t>& targetIds);

    virtual void RemoveObjectFromOwner();
    virtual void OnOrientation(void* payload, int32_t size);
    virtual void OnGetGeometry(void* payload, int32_t size);
    virtual void OnTarget(void* payload, int32_t size);
    virtual void OnUpdate() {}
    virtual void OnVisTest(void* payload, int32_t size);
    virtual void OnRender(void* payload, int32_t size);
    virtual void OnDamage(void* payload, int32_t size);
    virtual void OnAddEntityListener(void* payload, int32_t size);
    virtual void OnDelEntityListener(void* payload, int32_t size);
    virtual void OnChopperData(void* payload, int32_t size);
    virtual void OnChopperRocket(void* payload, int32_t size);
    virtual void OnSceneAdd();
    virtual void OnSceneDel();

    PhysicsBox& GetBody() { return body_; }
    const std::vector<int32_t>& GetTargetIds() const { return targetIds_; }
    const KillListeners& GetKillListeners() const { return killListeners_; }
    const Vector3& GetStartPosition() const { return startPosition_; }
    MeshInstance* GetModel() const { return model_.get(); }

    float health = kBossHealth;
    float maxHealth = kBossHealth;
    int32_t dataValue = 0;
    int32_t state = kNotStarted;
    int32_t stateWords[2] = {0, 0};

private:
    WorldGame* game_;
    std::unique_ptr<MeshInstance> model_;
    PhysicsBox body_;
    KillListeners killListeners_;
    Vector3 startPosition_;
    std::vector<int32_t> targetIds_;
    Sound* sound_ = nullptr;
    // The device that made the sound.
    AudioDevice* audio_ = nullptr;
};

}  // namespace zr
