// The building trigger: a named relay node. It carries the building name pattern chosen in the
// mission editor, passes every trigger on to its targets (enabled or not), and answers entity
// queries with its own list of ids, which nothing in the game fills.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

class zrBuildingTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrBuildingTrigger, zrTrigger)
public:
    zrBuildingTrigger();
    // Fires the targets with its own id; no replication.
    void OnTriggerMessage(void* payload, int32_t size);
    // zrGetTriggerTarget: the payload becomes a copy of the entity list.
    void OnGetTriggerTarget(void* payload, int32_t size);

    // The name, then the base block.
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // Not saved.
    std::vector<int32_t> entities;
    // "Name (start)" in the editor.
    WString name;
};

}  // namespace zr
