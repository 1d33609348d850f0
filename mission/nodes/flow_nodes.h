// The flow nodes of a mission: they relay, delay, switch other nodes on and off, count, wait a time,
// choose at random and wait for a key.
#pragma once

#include <cstdint>
#include <vector>

#include "mission/nodes/trigger.h"

namespace zr {

namespace msg {
// Payload: one byte, not read. A key node fires through it, so a replay's recorded event fires it
// again without a key test.
inline TypeId zrKeyTriggerFire{"zrKeyTriggerFire"};
}  // namespace msg

// Passes each trigger on for its sender (while enabled); relays zrTriggerReset to its targets.
class zrDummyTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrDummyTrigger, zrTrigger)
public:
    zrDummyTrigger();
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
};

// A relay that every firing node triggers after its other targets.
class zrDelayTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrDelayTrigger, zrTrigger)
public:
    zrDelayTrigger();
    void OnTriggerMessage(void* payload, int32_t size);
    // Having it is what delays the node.
    void OnTriggerDelay() {}
};

// Enables its targets (does not trigger them).
class zrEnableTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrEnableTrigger, zrTrigger)
public:
    zrEnableTrigger();
    void OnTriggerMessage(void* payload, int32_t size);
};

// Disables its targets.
class zrDisableTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrDisableTrigger, zrTrigger)
public:
    zrDisableTrigger();
    void OnTriggerMessage(void* payload, int32_t size);
};

// Counts its triggers and passes on those for which the count before the trigger compares true
// with the target value.
class zrCountTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrCountTrigger, zrTrigger)
public:
    enum CompareOp : int32_t {
        kEqual = 0,
        kNotEqual,
        kLess,
        kGreater,
        kLessOrEqual,
        kGreaterOrEqual,
        kRemainderZero,
    };

    zrCountTrigger();
    void OnTriggerReset(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnTriggerText(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // The test of a count against a target with an operator; "%" with target 0 is false.
    static bool Compare(int32_t count, int32_t target, int32_t op);
    static WString CompareOpName(int32_t op);
    static int32_t ParseCompareOp(WStringView text);

    int32_t startValue = 0;
    int32_t targetValue = 0;
    int32_t compareOp = kLess;
    int32_t count = 0;
};

// Fires once its duration has run out after a trigger; counts down on zrUpdate.
class zrTimeTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrTimeTrigger, zrTrigger)
public:
    zrTimeTrigger();
    void OnTriggerReset(void* payload, int32_t size);
    void OnUpdate(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);
    void OnTriggerText(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    // "m:ss" of a time in seconds (negative counts as 0).
    static WString ClockText(float seconds);

    float duration = 0.0f;
    float remaining = 0.0f;
};

// Triggers a number of its enabled targets picked at random.
class zrRandomTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrRandomTrigger, zrTrigger)
public:
    zrRandomTrigger();
    void OnTriggerMessage(void* payload, int32_t size);
    void OnGetTriggerTarget(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t numberToFire = 1;
};

// Once armed by a trigger, fires at the first matching event of one of its keys.
class zrKeyTrigger : public zrTrigger {
    ZR_ENTITY_CLASS(zrKeyTrigger, zrTrigger)
public:
    enum Mode : int32_t { kPressed = 0, kReleased = 1, kHeld = 2 };

    zrKeyTrigger();
    void OnUserInput(void* payload, int32_t size);
    void OnTriggerReset(void* payload, int32_t size);
    void OnKeyTriggerFire(void* payload, int32_t size);
    void OnTriggerMessage(void* payload, int32_t size);

    void SerializeSave(DumpWriter& writer) override;
    void SerializeLoad(DumpReader& reader) override;

    int32_t mode = kPressed;
    // Space, keypad enter and return.
    std::vector<int32_t> keys{57, 156, 28};
    uint8_t armed = 0;
};

}  // namespace zr
