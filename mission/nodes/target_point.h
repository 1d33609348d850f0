// The target point: a point in the world, optionally fixed to an entity, for other nodes and for
// the AI's target queries. It answers position queries (zrTriggerOrientation with its stored pose,
// zrOrientation and zrTargetMessage placed at its entity), stands for itself in target queries and
// relays triggers.
#pragma once

#include <cstdint>

#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "mission/nodes/trigger.h"

namespace zr {

class zrTriggerTarget : public zrTrigger {
    ZR_ENTITY_CLASS(zrTriggerTarget, zrTrigger)
public:
    zrTriggerTarget();

    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnTriggerOrientation(void* payload, int32_t size);
    void OnTriggerRender(void* payload, int32_t size);
    void OnOrientation(void* payload, int32_t size);
    void OnTargetMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    Vector3 position;
    Quaternion rotation;
    int32_t attachedEntity = 0;
};

}  // namespace zr
