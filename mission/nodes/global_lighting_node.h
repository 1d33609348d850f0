// The global-lighting node: holds the world's global lighting (world/lights/global_lighting.h) and
// its settings. Precache registers the lighting's shared parameters; a trigger makes it the
// current lighting (attached to the video device once) and fires the targets; a reset detaches
// it. Every zrRender goes to the lighting, which forwards it to the current one. In the editor's
// frustum layer (zrTriggerRender) it draws the three lights' frusta while show frusta is set;
// zrGetTriggerTarget and zrSetOrientation find nothing to do (the lights are placed by the dump).
#pragma once

#include <cstdint>

#include "mission/nodes/trigger.h"
#include "world/lights/global_lighting.h"

namespace zr {

class zrGlobalLighting : public zrTrigger {
    ZR_ENTITY_CLASS(zrGlobalLighting, zrTrigger)
public:
    // The first dump version with the depth scale and bias.
    static constexpr int32_t kDepthVersion = 38;

    zrGlobalLighting();
    // The mission editor's copy: the lighting's settings, not its state.
    zrGlobalLighting(const zrGlobalLighting& other);

    // Detaches from the device, then removes the node.
    void RemoveObjectFromOwner() override;
    void OnTriggerPreCache(void* payload, int32_t size);
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnRender(void* payload, int32_t size);
    void OnTriggerRender(void* payload, int32_t size);
    void OnGetTriggerTarget(void*, int32_t) {}
    void OnSetOrientation(void*, int32_t) {}

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The lighting and its settings (the dump's fields).
    GlobalLighting lighting{nullptr};
    // The lighting, handed the node's game first (a node the editor placed had none).
    GlobalLighting& Lighting();
};

}  // namespace zr
