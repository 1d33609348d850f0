// The reset node: passes a trigger on as a reset of its targets (races reset their finish node
// with it before the start). Its targets get zrTriggerReset, never zrTriggerMessage.
#pragma once

#include "mission/nodes/trigger.h"

namespace zr {

class zrResetTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrResetTrigger, zrTrigger)
public:
    zrResetTrigger();
    // While enabled: replicates the trigger, then delivers zrTriggerReset (one byte) to every target
    // the registry knows, in list order.
    void OnTriggerMessage(void* payload, int32_t size);
};

}  // namespace zr
