// The AI controllers of a mission: zrAI chooses, every step, the best target among the entities a
// list of mission nodes stands for and tells the entity it controls (zrAITarget: an airplane flies
// at it, a character runs at it and aims its weapons at it). zrChopperAI chooses the same way and
// flies a helicopter by sending it the control record a human's keys and mouse would give.
//
// The choice (ChooseTarget): each listed id is asked zrGetTriggerTarget; the ids it answers are the
// candidates, or the id itself when it does not answer. A candidate must answer zrTargetMessage
// with a positive priority; a higher priority wins at any distance, the nearest wins among equals.
// A candidate that names its collision geometry must be seen: the game's view ray, from 20 units
// above the controlled entity, has to meet it before anything of the world.
//
// Lifetime: a controller removes itself on zrGameReset and at the step that finds what it controls
// gone. A pilot keeps its helicopter's id, never a pointer; the helicopter destroys its pilot when
// it leaves the scene.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"
#include "vehicles/vehicle_messages.h"

namespace zr {

class EntityRegistry;
class zrViewRay;

// The height above the controlled entity that line-of-sight tests start from.
constexpr float kAISightHeight = 20.0f;

struct TargetChoice {
    int32_t id = 0;  // 0: none
    float priority = 0.0f;
    float distanceSquared = 1e18f;
};

// The best target for an entity at `from` among what the nodes stand for. Without a view ray no
// line of sight is tested.
TargetChoice ChooseTarget(EntityRegistry* registry, zrViewRay* ray, const Vector3& from,
                          const std::vector<int32_t>& targetNodes);

class zrAI : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrAI)
public:
    explicit zrAI(zrViewRay* ray);
    virtual void OnUpdate();
    virtual void OnRender() {}
    virtual void OnGameReset();

    int32_t controlledId = 0;
    std::vector<int32_t> targetNodes;
    // The last target sent.
    int32_t lastTarget = 0;

private:
    zrViewRay* ray_;
};

// The pilot's settings, as the creation node has them.
struct ChopperPilotSettings {
    uint8_t moveOnly = 0;
    uint8_t cannon = 1;
    uint8_t rockets = 1;
    uint8_t missiles = 1;
    float throttle = 1.0f;
    float velocity = 10000000.0f;
    // Turn, pitch, forward/reverse, left/right, up/down: a set constraint keeps its controls at 0.
    uint8_t constraints[5] = {0, 0, 0, 0, 0};
};

// The margins outside which the pilot moves towards its target.
constexpr float kPilotForwardMargin = 500.0f;
constexpr float kPilotSideMargin = 100.0f;

// The controls that bring a helicopter at `position` turned by `bodyRotation` towards `target`:
// each translation control is set when it moves the helicopter towards a target beyond the margin
// (a forward flight goes along the body's -z, left along +x, up along +y), and turn and pitch bring
// the nose (-z) onto it. The buttons are clear.
zrChopperInput PilotControls(const Vector3& position, const Quaternion& bodyRotation, const Vector3& target,
                             const uint8_t constraints[5]);
// Moves each of the record's eight controls towards the wanted one by clamp(3 dt, 0, 1) of the
// difference and clears the buttons.
void EasePilotRecord(zrChopperInput& record, const zrChopperInput& wanted, float dt);

class zrChopperAI : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrChopperAI)
public:
    zrChopperAI(zrViewRay* ray, int32_t chopperId);
    virtual void OnUpdate(void* payload, int32_t size);
    virtual void OnRender() {}
    virtual void OnGameReset();

    Vector3 lastTargetPosition;
    zrChopperInput record;
    int32_t chopperId = 0;
    std::vector<int32_t> targetNodes;
    ChopperPilotSettings settings;
    int32_t lastTarget = 0;

private:
    zrViewRay* ray_;
};

}  // namespace zr
