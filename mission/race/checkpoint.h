// The checkpoint node: a sphere that armed vehicles have to drive through. Armed per vehicle (an id
// may be armed twice; each pass takes one entry), it tests every step whether an armed vehicle is
// inside; a pass disarms the vehicle, tells it, fires the alternate list (as the checkpoint) and the
// targets (as the vehicle). On a server each arming and pass also goes to the clients, which never
// detect passes themselves.
//
// With a video device the checkpoint shows itself to the vehicles it is armed for (to everyone
// when Always Visible): its model spinning at its place, and its marker on the mini-map; a pass of
// the local player shows the big checkpoint message with the Visual picture.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/node_resource.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "actors/drivers/driver_services.h"
#include "core/math/vector.h"
#include "game/race/checkpoint_passes.h"
#include "mission/nodes/trigger.h"

namespace zr {

class MeshInstance;
class Texture;
class zrCarNet;

namespace msg {
// Payload: int32 vehicle id.
inline TypeId zrTriggerAddCheckpoint{"zrTriggerAddCheckpoint"};
inline TypeId zrTriggerDelCheckpoint{"zrTriggerDelCheckpoint"};
}  // namespace msg

// The shared sphere the editor's drawing shows the pass sphere with.
constexpr const char16_t* kCheckpointSphereModel = u"Models\\UnitSphere.ZRM";
// The HUD pass in which the marker is drawn on the mini-map: the last, after the HUD pages and the
// vehicle's own HUD, whose mini-map windows the marker is drawn in.
constexpr int32_t kCheckpointMarkerPass = 31;

// Dump versions of the checkpoint's record.
constexpr int32_t kCheckpointSizeVersion = 42;
constexpr int32_t kCheckpointVisualVersion = 46;

class zrCheckpoint : public zrTrigger, public RaceGoalSource {
    ZR_ENTITY_CLASS(zrCheckpoint, zrTrigger)
public:
    zrCheckpoint();
    ~zrCheckpoint() override;

    void OnTriggerPreCache(void* payload, int32_t size);
    void OnGetTriggerTarget(void*, int32_t) {}
    void OnOrientation(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    void OnTriggerAddCheckpoint(void* payload, int32_t size);
    void OnTriggerDelCheckpoint(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnTriggerAlternateMessage(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    // Visible whenever it is to be drawn (the marker goes on the mini-map wherever it is).
    void OnVisTest(void* payload, int32_t size);
    // The model in the world's passes (inside the view), the marker in the HUD pass.
    void OnRender(void* payload, int32_t size);
    // The editor's view (zrTriggerRender, its layer): the model and the pass sphere.
    void OnTriggerRender(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The pass sphere's radius (no model is made without a video device).
    float Radius() const;
    // Whether the checkpoint is shown now: armed, for the local player's car unless Always Visible.
    bool IsShown() const;
    // The model's world matrix: turned by the spin time about the vertical, then placed.
    Matrix4 ModelMatrix() const;
    MeshInstance* GetModel() const { return model_.get(); }
    Texture* GetVisualTexture() const { return visualTexture_.get(); }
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

    // Loads the model (attached to the world's shader parameters), the marker and the picture.
    void LoadPresentation();

    CheckpointPasses passes_;
    NodeResource<MeshInstance> model_;
    NodeResource<Texture> hudTexture_;
    NodeResource<Texture> visualTexture_;
};

}  // namespace zr
