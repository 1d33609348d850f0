#include "mission/nodes/reset_trigger.h"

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

}  // namespace zr
