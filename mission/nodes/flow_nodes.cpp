/*
 * Mission nodes that steer the flow of triggers: they pass them on, switch other nodes on or off,
 * count them, delay them, pick targets at random or wait for a key. A trigger message enters
 * through OnTriggerMessage, and what leaves is either a trigger to the targets or an enable or
 * disable message. The count, time and key nodes keep running state between messages, which is not
 * written to the dump, so loading puts them back to their starting state. The count and time nodes
 * also answer zrTriggerText with their progress, in a form chosen by the mode in the payload.
 */
#include "mission/nodes/flow_nodes.h"

#include <cmath>

#include "core/base/format.h"
#include "core/base/random.h"
#include "core/base/stream.h"
#include "core/objects/dump.h"
#include "core/objects/registry.h"
#include "devices/input/input_manager.h"
#include "game/game_context.h"
#include "mission/nodes/mission_services.h"

namespace zr {

namespace {

// A duration below this fires on the next update.
constexpr float kMinimumRemaining = 1e-9f;

// A payload arrives untyped, so its exact size is the only sign that it is a TriggerText; anything
// else gives null and the callers leave it untouched.
TriggerText* TextPayload(void* payload, int32_t size) {
    return payload && size == static_cast<int32_t>(sizeof(TriggerText)) ? static_cast<TriggerText*>(payload)
                                                                        : nullptr;
}

// An index into count candidates from the game's 15-bit generator.
size_t PickIndex(size_t count) {
    // The count must not be 0, as the remainder would divide by it; callers loop only while
    // candidates are left. A draw of 10 among 3 candidates gives index 1.
    return static_cast<size_t>(Random15()) % count;
}

}  // namespace

// ---- zrDummyTrigger ----------------------------------------------------------------------------------

zrDummyTrigger::zrDummyTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

// Resets are handed to the targets with the payload unchanged, even while the node is disabled.
void zrDummyTrigger::OnTriggerReset(void* payload, int32_t size) {
    SendToList(targets, msg::zrTriggerReset, payload, size);
}

void zrDummyTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (enabled) FireAs(SenderOf(payload, size));
}

// ---- zrDelayTrigger ----------------------------------------------------------------------------------

zrDelayTrigger::zrDelayTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerDelay, OnTriggerDelay);
}

void zrDelayTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (enabled) FireAs(SenderOf(payload, size));
}

// ---- zrEnableTrigger, zrDisableTrigger -----------------------------------------------------------

zrEnableTrigger::zrEnableTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

// The targets are not triggered, only sent zrTriggerEnable. A disabled node of this kind does
// nothing until something enables it.
void zrEnableTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    uint8_t unused = 0;
    SendToList(targets, msg::zrTriggerEnable, &unused, 1);
}

zrDisableTrigger::zrDisableTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrDisableTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    uint8_t unused = 0;
    SendToList(targets, msg::zrTriggerDisable, &unused, 1);
}

// ---- zrCountTrigger ----------------------------------------------------------------------------------

zrCountTrigger::zrCountTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerText, OnTriggerText);
}

bool zrCountTrigger::Compare(int32_t count, int32_t target, int32_t op) {
    switch (op) {
        case kEqual:
            return count == target;
        case kNotEqual:
            return count != target;
        case kLess:
            return count < target;
        case kGreater:
            return count > target;
        case kLessOrEqual:
            return count <= target;
        case kGreaterOrEqual:
            return count >= target;
        case kRemainderZero:
            // Nothing divides by 0; every count is a multiple of -1 (and INT_MIN % -1 overflows).
            if (target == 0) return false;
            if (target == -1) return true;
            // A count of 0 is a multiple of every target left here, so a counter starting at 0
            // passes on its first trigger. With target 3 it passes again at 3 and 6.
            return count % target == 0;
        default:
            return false;
    }
}

WString zrCountTrigger::CompareOpName(int32_t op) {
    // Indexed by the operator's value, so the order must match the enum. ParseCompareOp searches
    // the same names, which keeps both directions in step.
    static const char16_t* const kNames[] = {u"==", u"!=", u"<", u">", u"<=", u">=", u"%"};
    if (op < 0 || op > kRemainderZero) return u"==";
    return kNames[op];
}

int32_t zrCountTrigger::ParseCompareOp(WStringView text) {
    for (int32_t op = kEqual; op <= kRemainderZero; ++op)
        if (WideEqualsNoCase(text, CompareOpName(op))) return op;
    return kEqual;
}

void zrCountTrigger::OnTriggerReset(void*, int32_t) {
    count = startValue;
}

void zrCountTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    const int32_t sender = SenderOf(payload, size);
    ReplicateTrigger(GetId(), sender);
    // The count is compared before it grows. With start 0, target 2 and kEqual, the triggers see
    // 0, 1 and 2, so the third one fires. Triggers that arrive while the node is disabled are not
    // counted.
    const bool pass = Compare(count, targetValue, compareOp);
    // Counting on past the largest value wraps rather than overflowing.
    count = static_cast<int32_t>(static_cast<uint32_t>(count) + 1u);
    // Fires after the count has moved on, so a trigger that loops back here during the call sees
    // the new count.
    if (pass) FireAs(sender);
}

void zrCountTrigger::OnTriggerText(void* payload, int32_t size) {
    TriggerText* t = TextPayload(payload, size);
    if (!t) return;
    switch (t->mode) {
        case 0:
            t->text = FormatString("%d", count);
            break;
        case 1:
            // Subtracted as unsigned so that extreme values wrap instead of overflowing. Target 5
            // with count 7 shows -2.
            t->text = FormatString("%d", static_cast<int32_t>(static_cast<uint32_t>(targetValue) -
                                                              static_cast<uint32_t>(count)));
            break;
        case 2:
            t->text = FormatString("%d/%d", count, targetValue);
            break;
        default:
            break;
    }
}

void zrCountTrigger::SerializeSave(DumpWriter& w) {
    w.WriteInt(startValue);
    w.WriteInt(targetValue);
    w.WriteInt(compareOp);
    zrTrigger::SerializeSave(w);
}

void zrCountTrigger::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        startValue = s->ReadInt();
        targetValue = s->ReadInt();
        compareOp = s->ReadInt();
    }
    count = startValue;
    zrTrigger::SerializeLoad(r);
}

// ---- zrTimeTrigger -----------------------------------------------------------------------------------

zrTimeTrigger::zrTimeTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrUpdate, OnUpdate);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrTriggerText, OnTriggerText);
}

void zrTimeTrigger::OnTriggerReset(void*, int32_t) {
    remaining = 0.0f;
}

void zrTimeTrigger::OnUpdate(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(float))) return;
    // Above 0 means the countdown is running and 0 means idle. The enabled flag is not tested, so
    // disabling the node does not halt a countdown.
    if (!(remaining > 0.0f)) return;
    remaining -= *static_cast<const float*>(payload);
    if (remaining <= 0.0f) {
        // Cleared before Fire: if firing triggers this node again, the new countdown must not be
        // wiped out. Time beyond the end is dropped.
        remaining = 0.0f;
        Fire();
    }
}

void zrTimeTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    ReplicateTrigger(GetId(), SenderOf(payload, size));
    // A duration of 0 would look idle to OnUpdate and never fire, hence the tiny minimum. A
    // trigger during a countdown starts it again from the full duration.
    remaining = duration < kMinimumRemaining ? kMinimumRemaining : duration;
}

WString zrTimeTrigger::ClockText(float seconds) {
    // Written as a negated test so that a NaN also becomes 0; the cap below keeps the conversion
    // to int32 in range.
    if (!(seconds > 0.0f)) seconds = 0.0f;
    const float clamped = seconds > 2.0e9f ? 2.0e9f : seconds;
    // The factor lies just above 1/60, so exactly 60 seconds gives minute 1, not 0. For 125.7
    // seconds this yields 2 minutes and 125 - 120 = 5 seconds, shown as 2:05.
    const int32_t minutes = static_cast<int32_t>(clamped * 0.016666668f);
    const int32_t secs = static_cast<int32_t>(clamped) - 60 * minutes;
    return secs < 10 ? FormatString("%d:0%d", minutes, secs) : FormatString("%d:%d", minutes, secs);
}

void zrTimeTrigger::OnTriggerText(void* payload, int32_t size) {
    TriggerText* t = TextPayload(payload, size);
    if (!t) return;
    // An idle timer has 0 remaining, so it reports its whole duration as elapsed.
    const float elapsed = duration - remaining;
    // The form depends on the duration alone, so it does not change during a countdown. Mode 2
    // shows 47.5/60.0 for 60 seconds with 12.5 left, and 1:00/1:30 for 90 seconds with 30 left.
    if (duration <= 60.0f) {
        switch (t->mode) {
            case 0:
                t->text = FormatString("%.1f", static_cast<double>(elapsed));
                break;
            case 1:
                t->text = FormatString("%.1f", static_cast<double>(remaining));
                break;
            case 2:
                t->text =
                    FormatString("%.1f/%.1f", static_cast<double>(elapsed), static_cast<double>(duration));
                break;
            default:
                break;
        }
        return;
    }
    switch (t->mode) {
        case 0:
            t->text = ClockText(elapsed);
            break;
        case 1:
            t->text = ClockText(remaining);
            break;
        case 2:
            t->text = FormatString("%s/%s", ClockText(elapsed), ClockText(duration));
            break;
        default:
            break;
    }
}

void zrTimeTrigger::SerializeSave(DumpWriter& w) {
    w.WriteFloat(duration);
    zrTrigger::SerializeSave(w);
}

void zrTimeTrigger::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) duration = s->ReadFloat();
    remaining = 0.0f;
    zrTrigger::SerializeLoad(r);
}

// ---- zrRandomTrigger ---------------------------------------------------------------------------------

zrRandomTrigger::zrRandomTrigger() {
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
    ZR_HANDLE_MESSAGE(msg::zrGetTriggerTarget, OnGetTriggerTarget);
}

void zrRandomTrigger::OnTriggerMessage(void* payload, int32_t size) {
    if (!enabled) return;
    EntityRegistry* registry = GetOwner();
    if (!registry) return;
    TriggerChainStep step(this);
    if (!step.Entered()) return;
    RegistryHold hold(registry);
    std::vector<int32_t> candidates;
    const int32_t enabledId = msg::zrTriggerEnabled.Hash();
    // Targets that are gone, do not handle the question or answer 0 are left out before the draw,
    // so they never use up one of the picks.
    for (int32_t id : targets) {
        Entity* target = id != 0 ? registry->FindById(static_cast<uint32_t>(id)) : nullptr;
        uint8_t answer = 0;
        if (target && target->HandleMessage(enabledId, &answer, 1, 0) != 0 && answer != 0)
            candidates.push_back(id);
    }
    int32_t sender = SenderOf(payload, size);
    // Drawn without putting back, so each list entry is triggered at most once. With candidates 3
    // and 9 and numberToFire 5, both are triggered in random order; 0 or less triggers none.
    for (int32_t n = 0; n < numberToFire && !candidates.empty(); ++n) {
        const size_t index = PickIndex(candidates.size());
        int32_t passed = sender;
        SendTriggerToId(registry, candidates[index], &passed, 0);
        candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

// Makes a fresh draw over all targets, enabled or not, so the answer need not match the targets
// triggered last. The draw removes entries from a copy, leaving the node's list whole.
void zrRandomTrigger::OnGetTriggerTarget(void* payload, int32_t size) {
    if (!payload || size != static_cast<int32_t>(sizeof(TriggerTargets))) return;
    auto* answer = static_cast<TriggerTargets*>(payload);
    EntityRegistry* registry = GetOwner();
    RegistryHold hold(registry);
    std::vector<int32_t> remaining = targets;
    for (int32_t n = 0; n < numberToFire && !remaining.empty(); ++n) {
        const size_t index = PickIndex(remaining.size());
        QueryTriggerTargets(registry, remaining[index], answer, 0);
        remaining.erase(remaining.begin() + static_cast<std::ptrdiff_t>(index));
    }
}

void zrRandomTrigger::SerializeSave(DumpWriter& w) {
    w.WriteInt(numberToFire);
    zrTrigger::SerializeSave(w);
}

void zrRandomTrigger::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) numberToFire = s->ReadInt();
    zrTrigger::SerializeLoad(r);
}

// ---- zrKeyTrigger ------------------------------------------------------------------------------------

zrKeyTrigger::zrKeyTrigger() {
    msg::zrKeyTriggerFire.Hash();
    ZR_HANDLE_MESSAGE(msg::zrUserInput, OnUserInput);
    ZR_HANDLE_MESSAGE(msg::zrTriggerReset, OnTriggerReset);
    ZR_HANDLE_MESSAGE(msg::zrKeyTriggerFire, OnKeyTriggerFire);
    ZR_HANDLE_MESSAGE(msg::zrTriggerMessage, OnTriggerMessage);
}

void zrKeyTrigger::OnUserInput(void*, int32_t) {
    if (!armed) return;
    GameMLP* game = GetGame();
    zrGameContext* context = ContextOf(game);
    MissionServices* services = ServicesOf(game);
    // During a replay the live keys must not fire the node; the recorder stores zrKeyTriggerFire
    // events for that. Live keys are ignored in a ghost race as well.
    if (context && context->HasReplayPlayer()) return;
    if (services && services->IsGhostRace(game)) return;
    InputManager* input = MissionInputDevice(game);
    if (!input) return;
    bool pass = false;
    // One matching key is enough. An empty key list or an unknown mode never passes.
    for (int32_t key : keys) {
        switch (mode) {
            case kPressed:
                pass = input->WasPressed(key);
                break;
            case kReleased:
                pass = input->WasReleased(key);
                break;
            case kHeld:
                pass = input->IsDown(key);
                break;
            default:
                break;
        }
        if (pass) break;
    }
    if (!pass) return;
    RegistryHold hold(GetOwner());
    uint8_t unused = 0;
    // Sent to itself as a message, not called directly, so that the same message can be recorded
    // below under this node's id and handled alike when it is played back.
    HandleMessage(msg::zrKeyTriggerFire.Hash(), &unused, 1, 0);
    if (services && context && context->HasReplayRecorder())
        services->RecordReplayEvent(game, GetId(), msg::zrKeyTriggerFire.Hash(), &unused, 1);
}

void zrKeyTrigger::OnTriggerReset(void*, int32_t) {
    armed = 0;
}

void zrKeyTrigger::OnKeyTriggerFire(void*, int32_t) {
    RegistryHold hold(GetOwner());
    Fire();
    // Disarmed after firing, so a trigger message that comes back during Fire does not leave the
    // node armed. The next key needs a new trigger.
    armed = 0;
}

void zrKeyTrigger::OnTriggerMessage(void*, int32_t) {
    if (enabled) armed = 1;
}

void zrKeyTrigger::SerializeSave(DumpWriter& w) {
    w.WriteInt(mode);
    w.WriteInt(static_cast<int32_t>(keys.size()));
    for (int32_t key : keys)
        w.WriteInt(key);
    zrTrigger::SerializeSave(w);
}

void zrKeyTrigger::SerializeLoad(DumpReader& r) {
    if (Stream* s = r.GetStream()) {
        mode = s->ReadInt();
        const int32_t count = s->ReadCount(4);
        // Replaces the earlier keys instead of adding to them.
        keys.assign(static_cast<size_t>(count), 0);
        for (int32_t& key : keys)
            key = s->ReadInt();
    }
    armed = 0;
    zrTrigger::SerializeLoad(r);
}

}  // namespace zr
