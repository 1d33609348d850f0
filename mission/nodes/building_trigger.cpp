/*
 * Passes triggers on to its targets and answers entity queries from its own list.
 */
#include "mission/nodes/building_trigger.h"

#include "core/objects/dump.h"

namespace zr {

zrBuildingTrigger::zrBuildingTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
}

void zrBuildingTrigger::OnTriggerMessage(void*, int32_t) {
    Fire(false);
}

void zrBuildingTrigger::OnGetTriggerTarget(void* payload, int32_t) {
    // The assignment replaces whatever the payload held, so an empty list gives an empty answer.
    if (payload) *static_cast<TriggerTargets*>(payload) = entities;
}

void zrBuildingTrigger::SerializeSave(DumpWriter& w) {
    // SerializeLoad must read the name first too, before the base block.
    w.WriteString(name);
    zrTrigger::SerializeSave(w);
}

void zrBuildingTrigger::SerializeLoad(DumpReader& r) {
    r.ReadString(name);
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
