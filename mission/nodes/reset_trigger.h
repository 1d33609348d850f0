// The reset and clean-up nodes. The reset node passes a trigger on as a reset of its targets (races
// reset their finish node with it before the start): its targets get zrTriggerReset, never
// zrTriggerMessage. The script-clean node marks the point of a mission where the script's world is
// to be cleaned and passes the trigger on; its two flags are kept in the mission file and do nothing
// in the game.
#pragma once

#include <cstdint>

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

class zrScriptClean : public zrTrigger {
    ZR_ENTITY_CLASS(zrScriptClean, zrTrigger)
public:
    zrScriptClean();
    // While enabled: replicates the trigger and fires the targets.
    void OnTriggerMessage(void* payload, int32_t size);

    // The two flag bytes as stored, then the base block.
    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // "Clean World" in the editor.
    uint8_t cleanWorld = 1;
    // Stored and loaded only.
    uint8_t secondFlag = 1;
};

}  // namespace zr
