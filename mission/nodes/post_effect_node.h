// The post-effect node: switches on a full-screen effect when it is triggered. Each trigger makes a
// new effect of the node's kind (0 bloom, 1 cartoon; any other kind makes nothing) and adds it to
// the node's registry, where it works by itself until the level is reset; the node keeps no hold on
// it. The node acts even while disabled, does not fire its targets, and replicates every trigger.
// Without a video device (and its sprite renderer) no effect is made; the trigger still replicates.
// The editor names a kind with PostEffectKindName (devices/video/post_effects.h).
#pragma once

#include <cstdint>

#include "mission/nodes/trigger.h"

namespace zr {

class zrCreatePostEffect : public zrTrigger {
    ZR_ENTITY_CLASS(zrCreatePostEffect, zrTrigger)
public:
    zrCreatePostEffect();

    void OnTriggerMessage(void* payload, int32_t size);
    // The kind becomes 0 (bloom).
    void OnTriggerReset(void* payload, int32_t size);

    // The kind, then the base block.
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t effectKind = 0;
};

}  // namespace zr
