// The mission nodes that attach AI controllers. Fired, each asks every node of its controlled list
// (none listed: the node that fired it) for its entities and takes the last one it answers:
// zrCreateAI gives it a zrAI target chooser (replacing one it already has), zrCreateChopperAI gives
// a helicopter a zrChopperAI pilot with the node's settings (replacing its pilot). Either then fires
// its targets. Both copy their target list into each controller they make.
//
// Dump record, before the node base block:
//   controlled count, references; target count, references;
//   zrCreateChopperAI only: move only, cannon, rockets, missiles (bytes), throttle, velocity
//   (floats), then from dump version 34 the five constraint bytes (turn, pitch, forward/reverse,
//   left/right, up/down; older dumps leave them off).
#pragma once

#include <cstdint>
#include <vector>

#include "actors/ai/ai_controllers.h"
#include "mission/nodes/trigger.h"

namespace zr {

// The first dump version whose helicopter-AI node holds its constraints.
constexpr int32_t kPilotConstraintsVersion = 34;

class zrCreateAIBase : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreateAIBase, zrTrigger)
public:
    zrCreateAIBase();
    virtual void OnTriggerMessage(void* payload, int32_t size);
    virtual void OnGetTriggerTarget() {}
    virtual void OnTriggerRender() {}
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> controlledNodes;
    std::vector<int32_t> targetNodes;

protected:
    // Attaches the controller to the entity (a registered id).
    virtual void Attach(EntityRegistry* registry, int32_t entity) {}
    virtual void SaveSettings(DumpWriter& writer) {}
    virtual void LoadSettings(DumpReader& reader) {}
    zrViewRay* ViewRay() const;
};

class zrCreateAI : public zrCreateAIBase {
    ZR_ENTITY_CLASS(zrCreateAI, zrCreateAIBase)
public:
    zrCreateAI() = default;

protected:
    void Attach(EntityRegistry* registry, int32_t entity) override;
};

class zrCreateChopperAI : public zrCreateAIBase {
    ZR_ENTITY_CLASS(zrCreateChopperAI, zrCreateAIBase)
public:
    zrCreateChopperAI() = default;

    ChopperPilotSettings settings;

protected:
    void Attach(EntityRegistry* registry, int32_t entity) override;
    void SaveSettings(DumpWriter& writer) override;
    void LoadSettings(DumpReader& reader) override;
};

// Gives zrCreateAI and zrCreateChopperAI their factories in the node class registry (once).
void ProvideAINodes();

}  // namespace zr
