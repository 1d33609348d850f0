/*
 * Two trigger nodes with one pattern: the handler leaves at once when disabled, replicates the
 * trigger with its sender, then reaches the targets, in one node by a reset message and in the
 * other by Fire.
 */
#include "mission/nodes/reset_trigger.h"

#include "core/base/stream.h"
#include "core/objects/dump.h"

namespace zr {

zrResetTrigger::zrResetTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrResetTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    uint8_t unused = 0;
    SendToList(targets, msg::zrTriggerReset, &unused, 1);
}

// ---- zrScriptClean -----------------------------------------------------------------------------------

zrScriptClean::zrScriptClean() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrScriptClean::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    Fire();
}

void zrScriptClean::SerializeSave(DumpWriter& w) {
    w.WriteByte(cleanWorld);
    w.WriteByte(secondFlag);
    zrTrigger::SerializeSave(w);
}

void zrScriptClean::SerializeLoad(DumpReader& r) {
    // The bytes come in the order SerializeSave writes them, ahead of the base block; without a
    // stream both flags keep their values.
    if (Stream* s = r.GetStream()) {
        cleanWorld = s->ReadByte();
        secondFlag = s->ReadByte();
    }
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
