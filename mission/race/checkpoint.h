// The checkpoint node: a sphere that armed vehicles have to drive through. Armed per vehicle (an id
// may be armed twice; each pass takes one entry), it tests every step whether an armed vehicle is
// inside; a pass disarms the vehicle, tells it, fires the alternate list (as the checkpoint) and the
// targets (as the vehicle). On a server each arming and pass also goes to the clients, which never
// detect passes themselves.
#pragma once

#include <cstdint>
#include <vector>

#include "core/math/quaternion.h"
#include "actors/drivers/driver_services.h"
#include "core/math/vector.h"
#include "game/race/checkpoint_passes.h"
#include "mission/nodes/trigger.h"

namespace zr {

class zrCarNet;

namespace msg {
// Payload: int32 vehicle id.
inline TypeId zrTriggerAddCheckpoint{"zrTriggerAddCheckpoint"};
inline TypeId zrTriggerDelCheckpoint{"zrTriggerDelCheckpoint"};
}  // namespace msg

// The shared sphere the editor's drawing shows the pass sphere with.
constexpr const char16_t* kCheckpointSphereModel = u"Models\\UnitSphere.ZRM";

// Dump versions of the checkpoint's record.
constexpr int32_t kCheckpointSizeVersion = 42;
constexpr int32_t kCheckpointVisualVersion = 46;

class zrCheckpoint : public zrTrigger, public RaceGoalSource {
    ZR_ENTITY_CLASS(zrCheckpoint, zrTrigger)
public:
    zrCheckpoint();

    void OnTriggerPreCache(void* payload, int32_t size);
    void OnGetTriggerTarget(void*, int32_t) {}
    void OnOrientation(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    void OnTriggerAddCheckpoint(void* payload, int32_t size);
    void OnTriggerDelCheckpoint(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnTriggerAlternateMessage(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    // The mission editor's drawing (zrTriggerRender): the model at the checkpoint's place and the
    // pass sphere around it.
    void OnTriggerRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The pass sphere's radius (no model is made without a video device).
    float Radius() const;
    const std::vector<int32_t>& Armed() const { return passes_.Armed(); }

    // ---- RaceGoalSource ----------------------------------------------------------------------------
    // The race network's nodes inside the sphere, in node order (gathered at pre-cache).
    const std::vector<const RoadNode*>& GetGoalNodes() const override { return nearNodes; }
    // The node nearest to the position among them (or of the whole network when none is inside).
    const RoadNode* ClosestNode() const { return closestNode; }

    // Links the checkpoint to the race network: the nodes inside the sphere and the closest one.
    void LinkRoadNodes(const zrCarNet* net);

    Vector3 position;
    Quaternion rotation;
    float sizeSetting = kCheckpointAutoSize;
    WString mesh = u"Checkpoint.ZRM";
    WString sound = u"Checkpoint.WAV";
    WString hud = u"Checkpoint.ZRT";
    WString visual;
    std::vector<int32_t> alternateTargets;
    uint8_t alwaysVisible = 0;
    float spinTime = 0.0f;
    std::vector<const RoadNode*> nearNodes;
    const RoadNode* closestNode = nullptr;

private:
    // Sends the message with the vehicle id to itself and, on a server, to the clients.
    void SendAndMirror(const TypeId& message, int32_t vehicleId);

    CheckpointPasses passes_;
};

}  // namespace zr
