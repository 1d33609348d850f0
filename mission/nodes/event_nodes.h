// The event and outcome nodes: compare two sets of entities, wait for kills, watch the speed of
// cars, and end the game.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/strings.h"
#include "mission/nodes/trigger.h"

namespace zr {

// Compares the entities of two groups of nodes; fires its targets or its else list.
class zrCompareTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrCompareTrigger, zrTrigger)
public:
    enum CompareOp : int32_t { kShared = 0, kNotShared = 1 };

    zrCompareTrigger();
    void OnTriggerReset() {}
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    static WString CompareOpName(int32_t op);
    static int32_t ParseCompareOp(WStringView text);

    std::vector<int32_t> firstNodes;
    std::vector<int32_t> secondNodes;
    std::vector<int32_t> elseTargets;
    int32_t compareOp = kShared;
};

// Listens to the entities its senders stand for and fires when they are killed.
class zrEntityKilledEvent : public zrTrigger {
    ZR_ENTITY_CLASS(zrEntityKilledEvent, zrTrigger)
public:
    zrEntityKilledEvent();
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);
    void OnEntityKilled(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t reportedId = 0;
    std::vector<int32_t> watchedIds;
    int32_t referToKiller = 0;
    int32_t waitForAll = 0;
};

// Watches the cars of its senders and fires once for each listing when a car is faster than the
// threshold (km/h).
class zrPlayerCarTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrPlayerCarTrigger, zrTrigger)
public:
    zrPlayerCarTrigger();
    void OnUpdate(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnVolumeEvent() {}

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    std::vector<int32_t> watchedNodes;
    // Dumps older than version 50 do not store it: 0 (any moving car).
    float minSpeed = 0.0f;
};

// Ends the game: closes a hosted session, shows the end menu page and passes the trigger on. A page
// that shows (success) over the program's own menus is shown by them in place of the game.
class zrEndGame : public zrTrigger {
    ZR_ENTITY_CLASS(zrEndGame, zrTrigger)
public:
    zrEndGame();
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    uint8_t success = 0;
    uint8_t silent = 0;
    WString menuFile;
};

}  // namespace zr
