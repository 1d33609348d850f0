// The flow nodes: relays, enable and disable, counting, time, random choice and keys, and a chain of
// them driven step by step.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <set>

#include "core/base/random.h"
#include "core/engine/engine.h"
#include "devices/frame/frame_devices.h"
#include "devices/input/input_manager.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/reset_trigger.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

class FlowTest : public NodeFixture {
protected:
    // The trigger numbers (from 1) on which a count node passes the trigger on.
    std::vector<int32_t> Passes(int32_t start, int32_t target, int32_t op, int32_t triggers) {
        // A new node each time, so no count carries over from one case to the next.
        auto* count = Add(new zrCountTrigger);
        count->startValue = start;
        count->targetValue = target;
        count->compareOp = op;
        // The start value takes effect only at a reset. Without this line the count would not
        // begin at the case's start value.
        SendByte(count, msg::zrTriggerReset);
        Recorder* out = AddRecorder("out");
        count->targets = {out->GetId()};
        std::vector<int32_t> passed;
        for (int32_t i = 1; i <= triggers; ++i) {
            // Emptied before each trigger, so any entry afterwards belongs to trigger i alone.
            journal.clear();
            Trigger(count, i);
            if (!journal.empty()) passed.push_back(i);
        }
        return passed;
    }
};

TEST_F(FlowTest, CountNodesCompareTheCountBeforeTheTrigger) {
    using Op = zrCountTrigger::CompareOp;
    struct Case {
        const char* what;
        // The operator is a plain int and not the enum, so that values outside it, such as 7 and
        // -1, can be tried.
        int32_t start, target, op;
        std::vector<int32_t> passes;
    };
    // The count is compared first and raised afterwards, so from 0 trigger n sees n - 1: == 3
    // passes at trigger 4, and % 2 at triggers 1, 3 and 5, which see 0, 2 and 4. With start and
    // target 5, <= passes once, since the second trigger already sees 6. A target of 0 has no
    // remainder and must not be divided by.
    const Case cases[] = {
        {"== passes the fourth trigger from 0 to 3", 0, 3, Op::kEqual, {4}},
        {"!= passes all but the fourth", 0, 3, Op::kNotEqual, {1, 2, 3, 5, 6}},
        {"< passes while below", 0, 3, Op::kLess, {1, 2, 3}},
        {"> passes once above", 0, 3, Op::kGreater, {5, 6}},
        {"<= at the target passes once", 5, 5, Op::kLessOrEqual, {1}},
        {">= from the target on", 5, 6, Op::kGreaterOrEqual, {2, 3, 4, 5, 6}},
        {"% 2 passes every other from the first", 0, 2, Op::kRemainderZero, {1, 3, 5}},
        {"% 0 never passes", 0, 0, Op::kRemainderZero, {}},
        {"% -1 always passes", 0, -1, Op::kRemainderZero, {1, 2, 3, 4, 5, 6}},
        {"an unknown operator never passes", 0, 3, 7, {}},
        {"a negative operator never passes", 0, 3, -1, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Passes(c.start, c.target, c.op, 6), c.passes) << c.what;
    // The quotient of INT32_MIN and -1 does not fit an int32_t, so evaluating this remainder
    // directly is undefined in C++ and can trap the processor. The answer has to be reached
    // without it.
    EXPECT_TRUE(zrCountTrigger::Compare(INT32_MIN, -1, Op::kRemainderZero));
}

TEST_F(FlowTest, CountNodeTextResetAndOperatorNames) {
    auto* count = Add(new zrCountTrigger);
    count->targetValue = 10;
    for (int i = 0; i < 3; ++i)
        Trigger(count);
    struct Case {
        int32_t mode;
        const char16_t* text;
    };
    // After three triggers with target 10, mode 0 gives the count, mode 1 what is left (10 - 3 =
    // 7) and mode 2 both. An unknown mode leaves the caller's text alone, though the message still
    // counts as handled.
    for (const Case c : {Case{0, u"3"}, Case{1, u"7"}, Case{2, u"3/10"}, Case{3, u"unchanged"}}) {
        TriggerText t;
        t.text = u"unchanged";
        t.mode = c.mode;
        EXPECT_EQ(count->HandleMessage(msg::zrTriggerText.Hash(), &t, sizeof(t), 0), 1);
        EXPECT_EQ(t.text, c.text) << c.mode;
    }
    // Setting the start value does not touch the running count. The reset copies it over.
    count->startValue = 2;
    SendByte(count, msg::zrTriggerReset);
    EXPECT_EQ(count->count, 2);

    // The position in this table is the operator's number, so the loop checks that naming and
    // parsing undo each other.
    const char16_t* names[] = {u"==", u"!=", u"<", u">", u"<=", u">=", u"%"};
    for (int32_t op = 0; op < 7; ++op) {
        EXPECT_EQ(zrCountTrigger::CompareOpName(op), names[op]);
        EXPECT_EQ(zrCountTrigger::ParseCompareOp(names[op]), op);
    }
    // Unknown numbers and texts both turn into ==, while a node that holds an unknown number never
    // passes a trigger.
    EXPECT_EQ(zrCountTrigger::CompareOpName(9), u"==");
    EXPECT_EQ(zrCountTrigger::ParseCompareOp(u"=<"), 0);
}

TEST_F(FlowTest, DisabledCountNodesIgnoreTriggersAndEnableNodesWakeThemWithoutTriggering) {
    auto* count = Add(new zrCountTrigger);
    count->compareOp = zrCountTrigger::kGreaterOrEqual;
    Recorder* out = AddRecorder("out");
    count->targets = {out->GetId()};
    auto* disable = Add(new zrDisableTrigger);
    auto* enable = Add(new zrEnableTrigger);
    disable->targets = {count->GetId()};
    // The recorder is linked next to the count node to show what the enable node really sends: an
    // enable message and no trigger.
    enable->targets = {count->GetId(), out->GetId()};

    Trigger(disable);
    EXPECT_EQ(count->enabled, 0);
    Trigger(count);
    // A disabled node does not merely keep quiet, it does not count either.
    EXPECT_EQ(count->count, 0);
    Trigger(enable);
    EXPECT_EQ(count->enabled, 1);
    EXPECT_EQ(count->count, 0);
    EXPECT_EQ(journal, Journal{"out enable"});
    // A disabled enable node does nothing.
    SendByte(enable, msg::zrTriggerDisable);
    Trigger(disable);
    Trigger(enable);
    // The second disable took effect and the enable did not, because the enable node was itself
    // disabled.
    EXPECT_EQ(count->enabled, 0);
}

TEST_F(FlowTest, DummyNodesRelayTriggersWhileEnabledAndResetsAlways) {
    auto* dummy = Add(new zrDummyTrigger);
    Recorder* out = AddRecorder("out");
    dummy->targets = {out->GetId()};
    Trigger(dummy, 9);
    SendByte(dummy, msg::zrTriggerDisable);
    Trigger(dummy, 10);
    SendByte(dummy, msg::zrTriggerReset);
    // Sender 9 is passed on as it came, and 10 is lost while the node is disabled. The reset goes
    // through all the same, so nodes behind a disabled relay can still be reset.
    EXPECT_EQ(journal, (Journal{"out trigger 9", "out reset"}));
}

TEST_F(FlowTest, ResetNodesResetTheirKnownTargetsOnlyWhileEnabled) {
    auto* reset = Add(new zrResetTrigger);
    Recorder* a = AddRecorder("a");
    Recorder* b = AddRecorder("b");
    // An id no entity has and a null link are skipped; the others are reset, never triggered.
    reset->targets = {a->GetId(), 0x7777, 0, b->GetId()};
    Trigger(reset, 5);
    // The resets follow the order of the links, and the two links that lead nowhere do not end the
    // loop early.
    EXPECT_EQ(journal, (Journal{"a reset", "b reset"}));
    journal.clear();
    SendByte(reset, msg::zrTriggerDisable);
    Trigger(reset, 6);
    EXPECT_TRUE(journal.empty());
}

TEST_F(FlowTest, TimeNodeOfTwoAndAHalfSecondsFiresOnThe188thStep) {
    auto* time = Add(new zrTimeTrigger);
    time->duration = 2.5f;
    Recorder* out = AddRecorder("out");
    time->targets = {out->GetId()};
    Trigger(time);
    int32_t firedAt = 0;
    // The bound of 300 steps ends the loop if the node never fires. firedAt then stays 0 and the
    // check below fails.
    for (int32_t step = 1; step <= 300 && firedAt == 0; ++step) {
        Update(time, 1.0f / 75.0f);
        if (!journal.empty()) firedAt = step;
    }
    // 2.5 seconds are 187.5 steps of 1/75 second. After 187 steps 2.493 seconds have passed, after
    // 188 steps 2.507, so the 188th is the first to reach the duration.
    EXPECT_EQ(firedAt, 188);
    EXPECT_EQ(journal, Journal{"out trigger " + std::to_string(time->GetId())});
    // It fires once.
    for (int i = 0; i < 10; ++i)
        Update(time, 1.0f / 75.0f);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(FlowTest, TimeNodeZeroDurationRestartAndReset) {
    auto* time = Add(new zrTimeTrigger);
    Recorder* out = AddRecorder("out");
    time->targets = {out->GetId()};
    // Time passing does nothing to a node that has not been triggered.
    Update(time, 0.01f);
    EXPECT_TRUE(journal.empty());
    Trigger(time);
    // With no duration set, the first update after the trigger is enough to fire.
    Update(time, 1.0f / 75.0f);
    EXPECT_EQ(journal.size(), 1u);

    time->duration = 1.0f;
    Trigger(time);
    Update(time, 0.75f);
    Trigger(time);  // restarts the countdown
    // 1.5 seconds have passed since the first trigger but only 0.75 since the second, so nothing
    // fires yet. The 0.3 below brings it to 1.05, past the duration of 1.
    Update(time, 0.75f);
    EXPECT_EQ(journal.size(), 1u);
    Update(time, 0.3f);
    EXPECT_EQ(journal.size(), 2u);

    Trigger(time);
    // The reset stops the countdown altogether, so even five seconds later nothing comes.
    SendByte(time, msg::zrTriggerReset);
    Update(time, 5.0f);
    EXPECT_EQ(journal.size(), 2u);
    // Disabled: the trigger is ignored.
    SendByte(time, msg::zrTriggerDisable);
    Trigger(time);
    Update(time, 5.0f);
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(FlowTest, TimeNodeTexts) {
    struct Case {
        float duration, remaining;
        int32_t mode;
        const char16_t* text;
    };
    // Mode 0 shows the time passed, mode 1 the time left, mode 2 the time passed over the
    // duration. The duration picks the format, so 5 seconds of 125 read 0:05, while 2.5 of 30 read
    // 2.5. A remaining time above the duration would give 90 - 100 = -10 and is shown as 0:00.
    const Case cases[] = {
        {125.0f, 120.0f, 2, u"0:05/2:05"}, {125.0f, 120.0f, 0, u"0:05"},    {125.0f, 120.0f, 1, u"2:00"},
        {30.0f, 27.5f, 2, u"2.5/30.0"},    {30.0f, 27.5f, 0, u"2.5"},       {30.0f, 27.5f, 1, u"27.5"},
        {600.0f, 0.0f, 0, u"10:00"},       {30.0f, 27.5f, 5, u"unchanged"}, {90.0f, 100.0f, 0, u"0:00"},
    };
    auto* time = Add(new zrTimeTrigger);
    for (const Case& c : cases) {
        // The fields are set directly and the node is never started, as the text depends on these
        // two values and the mode alone.
        time->duration = c.duration;
        time->remaining = c.remaining;
        TriggerText t;
        t.text = u"unchanged";
        t.mode = c.mode;
        time->HandleMessage(msg::zrTriggerText.Hash(), &t, sizeof(t), 0);
        EXPECT_EQ(t.text, c.text) << c.duration << " " << c.remaining << " " << c.mode;
    }
}

TEST_F(FlowTest, RandomNodesPickAmongTheirEnabledTargets) {
    auto* random = Add(new zrRandomTrigger);
    // Relays stand between the random node and the recorders, because a target has to answer the
    // enabled query to be chosen and a recorder does not.
    auto* a = Add(new zrDummyTrigger);
    auto* b = Add(new zrDummyTrigger);
    auto* c = Add(new zrDummyTrigger);
    Recorder* ra = AddRecorder("A");
    Recorder* rb = AddRecorder("B");
    Recorder* rc = AddRecorder("C");
    a->targets = {ra->GetId()};
    b->targets = {rb->GetId()};
    c->targets = {rc->GetId()};
    Recorder* plain = AddRecorder("plain");  // answers no enabled query: never a candidate
    random->targets = {a->GetId(), b->GetId(), c->GetId(), plain->GetId(), 0, 777};
    SendByte(b, msg::zrTriggerDisable);

    // Two is exactly the number of candidates, A and C. Five is more than there are, and must
    // still fire each of them once and no more.
    for (int32_t number : {2, 5}) {
        random->numberToFire = number;
        std::set<std::string> seen;
        // If both orders are equally likely, twenty rounds all showing the same one have a chance
        // of 2 / 2^20, about one in 500,000.
        for (int round = 0; round < 20; ++round) {
            journal.clear();
            Trigger(random, 4);
            ASSERT_EQ(journal.size(), 2u);
            // The order is random, so a sorted copy is compared while the journal keeps the order
            // that was drawn.
            std::vector<std::string> sorted = journal;
            std::sort(sorted.begin(), sorted.end());
            EXPECT_EQ(sorted, (Journal{"A trigger 4", "C trigger 4"}));
            seen.insert(journal[0]);
        }
        // Both orders come up.
        EXPECT_EQ(seen.size(), 2u);
    }
    random->numberToFire = 1;
    journal.clear();
    Trigger(random, 4);
    EXPECT_EQ(journal.size(), 1u);
    SendByte(random, msg::zrTriggerDisable);
    journal.clear();
    Trigger(random, 4);
    EXPECT_TRUE(journal.empty());
}

TEST_F(FlowTest, RandomNodesAnswerTargetQueriesWithRandomlyChosenTargets) {
    auto* random = Add(new zrRandomTrigger);
    Recorder* a = AddRecorder("A");
    Recorder* b = AddRecorder("B");
    a->entities = {11, 12};
    b->entities = {21};
    // Recorders are linked directly here: unlike a trigger, a target query also picks targets that
    // answer no enabled query.
    random->targets = {a->GetId(), b->GetId()};
    std::set<TriggerTargets> answers;
    for (int i = 0; i < 20; ++i)
        answers.insert(Ask(random));
    // One target is chosen per query and its whole set is returned, so 11 and 12 come together and
    // never mixed with 21.
    EXPECT_EQ(answers, (std::set<TriggerTargets>{{11, 12}, {21}}));
    random->numberToFire = 3;
    const TriggerTargets both = Ask(random);
    // Asking for three of two targets uses each once: two ids from one and one from the other.
    EXPECT_EQ(both.size(), 3u);
}

// The engine's input device for the key nodes.
class KeyTest : public FlowTest {
protected:
    KeyTest() : engine(clock) {
        SetCurrentEngine(&engine);
        AttachDevices(engine, nullptr, nullptr, &input);
    }
    // The body runs before the members are destroyed, so the device is detached and the current
    // engine cleared while both still exist.
    ~KeyTest() override {
        AttachDevices(engine, nullptr, nullptr, nullptr);
        SetCurrentEngine(nullptr);
    }
    // The order matters: the device takes the key change, its update turns it into an event, and
    // only then is the node told to look at the input.
    void Input(zrKeyTrigger* key, int32_t code, bool down) {
        if (down)
            input.Press(code);
        else
            input.Release(code);
        input.Update(0.01f);
        float dt = 0.01f;
        key->HandleMessage(msg::zrUserInput.Hash(), &dt, sizeof(dt), 0);
    }

    // Declared before the engine because the engine is constructed with it. Members are destroyed
    // in reverse, so the clock also outlives the engine.
    ManualClock clock;
    zrEngine engine;
    ScriptedInputDevice input;
};

TEST_F(KeyTest, AnArmedKeyNodeFiresOnceOnItsKeyEvent) {
    auto* key = Add(new zrKeyTrigger);
    key->mode = zrKeyTrigger::kReleased;
    key->keys = {30, 31};
    Recorder* out = AddRecorder("out");
    key->targets = {out->GetId()};

    // A complete press and release before arming, to show that earlier events are not saved up for
    // later.
    Input(key, 31, true);
    Input(key, 31, false);
    EXPECT_TRUE(journal.empty());  // not armed
    Trigger(key);
    Input(key, 30, true);
    EXPECT_TRUE(journal.empty());  // pressed, not released
    Input(key, 30, false);
    EXPECT_EQ(journal.size(), 1u);
    // The other key of the list gets nothing now, since the first release used up the arming.
    Input(key, 31, true);
    Input(key, 31, false);
    EXPECT_EQ(journal.size(), 1u);
    // Reset disarms.
    Trigger(key);
    SendByte(key, msg::zrTriggerReset);
    Input(key, 30, true);
    Input(key, 30, false);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(KeyTest, KeyModesAndTheDefaultKeys) {
    struct Case {
        int32_t mode;
        bool down;  // the event that fires
    };
    for (const Case c : {Case{zrKeyTrigger::kPressed, true}, Case{zrKeyTrigger::kHeld, true}}) {
        auto* key = Add(new zrKeyTrigger);
        EXPECT_EQ(key->keys, (std::vector<int32_t>{57, 156, 28}));
        key->mode = c.mode;
        Recorder* out = AddRecorder("out");
        key->targets = {out->GetId()};
        journal.clear();
        Trigger(key);
        // 28 is the last of the three default codes, so the whole list has to be searched to find
        // it.
        Input(key, 28, c.down);
        EXPECT_EQ(journal.size(), 1u) << c.mode;
        // The device is shared by both cases, so the key has to be up again before the next one
        // presses it.
        Input(key, 28, false);
    }
}

TEST_F(KeyTest, ReplaysRecordTheKeyEventAndGhostRacesAndPlaybackTestNoKeys) {
    TestServices services;
    SetMissionServices(&services);
    TestGame tg;
    auto* key = Add(new zrKeyTrigger);
    // The node learns through its game whether a replay is playing or being recorded, so it needs
    // one here.
    key->SetGame(tg.game.get());
    Recorder* out = AddRecorder("out");
    key->targets = {out->GetId()};

    tg.context.replayPlaying = true;
    Trigger(key);
    Input(key, 57, true);
    EXPECT_TRUE(journal.empty());
    // The replay delivers the recorded event: the node fires without a key.
    SendByte(key, msg::zrKeyTriggerFire);
    EXPECT_EQ(journal.size(), 1u);
    // Releases the key so that the next press is a new event and not a key still held down.
    Input(key, 57, false);

    tg.context.replayPlaying = false;
    services.ghostRace = true;
    Trigger(key);
    // The press is ignored but the node stays armed, so the press during recording below fires
    // without a new trigger.
    Input(key, 57, true);
    EXPECT_EQ(journal.size(), 1u);
    Input(key, 57, false);

    services.ghostRace = false;
    tg.context.recording = true;
    Input(key, 57, true);
    EXPECT_EQ(journal.size(), 2u);
    ASSERT_EQ(services.recorded.size(), 1u);
    EXPECT_EQ(services.recorded[0].entity, key->GetId());
    // What is recorded is the same message that fired the node during playback above, with its one
    // byte, so a replay can deliver it unchanged.
    EXPECT_EQ(services.recorded[0].message, msg::zrKeyTriggerFire.Hash());
    EXPECT_EQ(services.recorded[0].size, 1);
}

// A mission's flow, step by step: a time node starts a count node every 2.5 seconds; the count
// node passes every other trigger to a relay that sets off a recorder and, last, a delay node.
TEST_F(FlowTest, ATimedChainPassesOnExactlyTheTriggersItShould) {
    auto* time = Add(new zrTimeTrigger);
    time->duration = 2.5f;
    auto* count = Add(new zrCountTrigger);
    count->compareOp = zrCountTrigger::kRemainderZero;
    count->targetValue = 2;
    auto* relay = Add(new zrDummyTrigger);
    auto* delay = Add(new zrDelayTrigger);
    Recorder* late = AddRecorder("late");
    Recorder* early = AddRecorder("early");
    auto* restart = Add(new zrDummyTrigger);
    // The restart relay triggers the time node again from within its own firing, so the node must
    // not clear that new start once its targets are done.
    time->targets = {count->GetId(), restart->GetId()};
    restart->targets = {time->GetId()};
    count->targets = {relay->GetId()};
    // The delay node is linked ahead of the recorder, yet the journal has early before late. What
    // goes through it is put off until the relay's other target has been served, but still arrives
    // in the same step.
    relay->targets = {delay->GetId(), early->GetId()};
    delay->targets = {late->GetId()};

    Trigger(time, 1);
    std::vector<int32_t> stepsWithOutput;
    // Each restart begins a full countdown. The overshoot of half a step is not carried over,
    // otherwise the second firing would come at step 375 and not at 376.
    for (int32_t step = 1; step <= 4 * 188; ++step) {
        const size_t before = journal.size();
        Update(time, 1.0f / 75.0f);
        if (journal.size() != before) stepsWithOutput.push_back(step);
    }
    // The time node fires at steps 188, 376, 564 and 752; the count passes its 1st and 3rd trigger.
    EXPECT_EQ(stepsWithOutput, (std::vector<int32_t>{188, 564}));
    const std::string t = std::to_string(time->GetId());
    // The time node's id comes through the count, relay and delay nodes unchanged. The sender 1 of
    // the first trigger appears nowhere, because the time node sends its own id.
    EXPECT_EQ(journal, (Journal{"early trigger " + t, "late trigger " + t, "early trigger " + t,
                                "late trigger " + t}));
    // The triggers that were not passed on are counted too.
    EXPECT_EQ(count->count, 4);
}

}  // namespace
}  // namespace zr::test
