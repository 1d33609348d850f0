// The node base: firing order with delay nodes, the client rule, skipped targets, the enabled flag,
// the base block of the dump, replication to clients, and the guard against endless chains.
#include <gtest/gtest.h>

#include "mission/nodes/flow_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

// Small graphs of nodes are linked by target ids, set off by a message or a direct Fire, and
// judged by the order and sender ids in the journal. The ids are looked up in the registry when a
// node fires, which is why absent targets and nodes outside a registry can be tried at all. Where
// the role matters, a TestGame supplies the client, server and replay flags, and TestServices
// records what would go to clients. Dump tests read into a second registry, so nothing can be
// found there by accident.
class TriggerTest : public NodeFixture {};

TEST_F(TriggerTest, DelayNodesFireAfterEverythingTheOtherTargetsSetOff) {
    auto* firing = Add(new zrDummyTrigger);
    auto* delay = Add(new zrDelayTrigger);
    Recorder* afterDelay = AddRecorder("E");
    delay->targets = {afterDelay->GetId()};
    Recorder* b = AddRecorder("B");
    auto* relay = Add(new zrDummyTrigger);
    Recorder* d = AddRecorder("D");
    relay->targets = {d->GetId()};
    // The delay node is listed first and still comes last. The first pass serves B and the relay,
    // whose whole chain down to D runs inside that pass; the second pass then serves the delay
    // node and so E.
    firing->targets = {delay->GetId(), b->GetId(), relay->GetId()};

    // The sender 7 travels through the relay and the delay node unchanged, so D and E report 7 as
    // well.
    Trigger(firing, 7);
    EXPECT_EQ(journal, (Journal{"B trigger 7", "D trigger 7", "E trigger 7"}));
}

TEST_F(TriggerTest, TargetsThatAreNotThereAreSkippedInBothPasses) {
    auto* firing = Add(new zrDummyTrigger);
    Recorder* b = AddRecorder("B");
    auto* delay = Add(new zrDelayTrigger);
    Recorder* c = AddRecorder("C");
    delay->targets = {c->GetId()};
    // The absent ids stand before, between and after the real ones, so a pass that stopped at the
    // first gap would lose a target.
    firing->targets = {0, 999, delay->GetId(), 0, b->GetId(), 998};
    // Fire called directly has no outside sender, so the node's own id is sent, and the delay node
    // hands that on to C.
    firing->Fire();
    EXPECT_EQ(journal, (Journal{"B trigger " + std::to_string(firing->GetId()),
                                "C trigger " + std::to_string(firing->GetId())}));
    // A node without a registry fires nothing.
    zrDummyTrigger loose;
    loose.targets = {b->GetId()};
    journal.clear();
    loose.Fire();
    EXPECT_TRUE(journal.empty());
}

TEST_F(TriggerTest, APureClientFiresOnlyWhenForced) {
    TestGame tg;
    tg.context.client = true;
    auto* firing = Add(new zrDummyTrigger);
    firing->SetGame(tg.game.get());
    Recorder* b = AddRecorder("B");
    firing->targets = {b->GetId()};
    // The argument is the force flag: a client without the server role stays silent unless it is
    // true.
    firing->Fire(false);
    EXPECT_TRUE(journal.empty());
    firing->Fire(true);
    EXPECT_EQ(journal.size(), 1u);
    // The server fires (it has a client endpoint of no kind here, but a server endpoint).
    tg.context.server = true;
    firing->Fire(false);
    EXPECT_EQ(journal.size(), 2u);
}

TEST_F(TriggerTest, EnabledFlagMessages) {
    auto* node = Add(new zrDummyTrigger);
    // It starts at 7, a value the handler never gives, so the 1 and 0 read below must have been
    // written by it.
    uint8_t answer = 7;
    EXPECT_EQ(SendByte(node, msg::zrTriggerEnabled, &answer), 1);
    EXPECT_EQ(answer, 1);
    SendByte(node, msg::zrTriggerDisable);
    SendByte(node, msg::zrTriggerEnabled, &answer);
    EXPECT_EQ(answer, 0);
    // The base fires whatever the flag; disabled-ness is each class's test.
    Recorder* b = AddRecorder("B");
    node->targets = {b->GetId()};
    node->Fire();
    EXPECT_EQ(journal.size(), 1u);
    SendByte(node, msg::zrTriggerEnable);
    EXPECT_EQ(node->enabled, 1);
    // The base has no handler for triggers, alternate triggers or resets.
    EXPECT_FALSE(node->HandlesMessage(msg::zrTriggerAlternateMessage.Hash()));
    EXPECT_TRUE(node->HandlesMessage(msg::zrTriggerDestroy.Hash()));
    EXPECT_TRUE(node->IsA(zrTrigger::ClassTypeId().Hash()));
    EXPECT_TRUE(node->IsA(zrDummyTrigger::ClassTypeId().Hash()));
    // A sibling class must be refused, although both derive from the same base.
    EXPECT_FALSE(node->IsA(zrDelayTrigger::ClassTypeId().Hash()));
}

TEST_F(TriggerTest, AlternateListsAndSendTriggerToId) {
    auto* node = Add(new zrDummyTrigger);
    Recorder* b = AddRecorder("B");
    // The alternate list is sent under the node's own id, while FireListAs sends whatever id it is
    // given, here 42.
    node->FireAlternateList({b->GetId()});
    node->FireListAs(42, {b->GetId()});
    EXPECT_EQ(journal, (Journal{"B alternate " + std::to_string(node->GetId()), "B trigger 42"}));
    int32_t sender = 3;
    // The result is the target's answer, 1 for a handled message. The id 0, an unknown id and a
    // null registry all give 0.
    EXPECT_EQ(SendTriggerToId(&registry, b->GetId(), &sender, 0), 1);
    EXPECT_EQ(SendTriggerToId(&registry, 0, &sender, 0), 0);
    EXPECT_EQ(SendTriggerToId(&registry, 12345, &sender, 0), 0);
    EXPECT_EQ(SendTriggerToId(nullptr, b->GetId(), &sender, 0), 0);
}

TEST_F(TriggerTest, DestroyKeepsTheNodeUntilItsFiringEnds) {
    auto* firing = Add(new zrDummyTrigger);
    Recorder* a = AddRecorder("A");
    Recorder* b = AddRecorder("B");
    const int32_t firingId = firing->GetId();
    // The first target destroys the firing node while its target list is still being walked.
    // Deleting it at once would pull the list away under the loop, so deletion has to wait until B
    // has been served.
    a->onTrigger = [&] {
        uint8_t unused = 0;
        registry.FindById(static_cast<uint32_t>(firingId))
            ->HandleMessage(msg::zrTriggerDestroy.Hash(), &unused, 1, 0);
    };
    firing->targets = {a->GetId(), b->GetId()};
    Trigger(firing, 1);
    EXPECT_EQ(journal, (Journal{"A trigger 1", "B trigger 1"}));
    // The lookup goes by the saved id because the pointer "firing" is no longer valid here.
    EXPECT_EQ(registry.FindById(static_cast<uint32_t>(firingId)), nullptr);
}

TEST_F(TriggerTest, BaseBlockKeepsTheEditorBoxAndTheTargetOrder) {
    auto* node = Add(new zrDummyTrigger);
    node->editorBox = EditorBox{10, -20, 300, 400};
    auto* second = Add(new zrDummyTrigger);
    auto* first = Add(new zrDelayTrigger);
    // The list has a gap and a repeated id; both must survive saving, since place and number of
    // entries matter.
    node->targets = {first->GetId(), 0, second->GetId(), first->GetId()};
    const std::vector<uint8_t> bytes = DumpOf(registry, {node->GetId()});

    CountingEntityRegistry other;
    auto* read = ReadOne<zrDummyTrigger>(other, bytes);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->editorBox.left, 10);
    EXPECT_EQ(read->editorBox.top, -20);
    EXPECT_EQ(read->editorBox.right, 300);
    EXPECT_EQ(read->editorBox.bottom, 400);
    ASSERT_EQ(read->targets.size(), 4u);
    // Ids may differ in the other registry, so the targets are told apart by class. That is why
    // the two are of different classes: a swapped order would show.
    EXPECT_NE(dynamic_cast<zrDelayTrigger*>(other.FindById(static_cast<uint32_t>(read->targets[0]))),
              nullptr);
    EXPECT_EQ(read->targets[1], 0);
    EXPECT_NE(dynamic_cast<zrDummyTrigger*>(other.FindById(static_cast<uint32_t>(read->targets[2]))),
              nullptr);
    // The repeated reference must lead to the same entity and not to a second copy.
    EXPECT_EQ(read->targets[3], read->targets[0]);
    ExpectSameAfterReadAndSave(bytes);
}

TEST_F(TriggerTest, ADamagedTargetCountIsRefused) {
    // The count claims more references than the bytes left can hold.
    const std::vector<uint8_t> bytes = RawDump("zrDummyTrigger", 50, [](DumpWriter& w) {
        for (int i = 0; i < 4; ++i)
            w.WriteInt(0);
        // The list claims a million references and a single one follows. The count has to be
        // checked against the bytes left before anything is reserved or read on its word.
        w.WriteInt(1000000);
        w.WriteInt(0);
    });
    CountingEntityRegistry other;
    // It starts as true, so the false below must come from the reader.
    bool complete = true;
    ReadDump(other, bytes, true, nullptr, &complete);
    EXPECT_FALSE(complete);
    EXPECT_TRUE(log.Contains("is damaged"));
    // The half-read node may remain or be dropped; either is accepted, but nothing more may
    // appear.
    EXPECT_LE(other.Count(), 1u);
}

TEST_F(TriggerTest, ReplicationReachesClientsOnlyFromAServerThatPlaysNoReplay) {
    TestServices services;
    SetMissionServices(&services);
    TestGame tg;
    auto* count = Add(new zrCountTrigger);
    count->SetGame(tg.game.get());

    Trigger(count, 5);  // single player
    EXPECT_TRUE(services.sent.empty());
    tg.context.server = true;
    Trigger(count, 6);
    ASSERT_EQ(services.sent.size(), 1u);
    EXPECT_EQ(services.sent[0].destination, count->GetId());
    EXPECT_EQ(services.sent[0].message, msg::zrTriggerMessage.Hash());
    // Clients are told the original sender, 6, and not the id of the count node.
    EXPECT_EQ(services.sent[0].sender, 6);
    // The server flag is still set, so the unchanged count is due to the replay alone.
    tg.context.replayPlaying = true;
    Trigger(count, 7);
    EXPECT_EQ(services.sent.size(), 1u);
    // Relays do not replicate.
    tg.context.replayPlaying = false;
    auto* relay = Add(new zrDummyTrigger);
    relay->SetGame(tg.game.get());
    Trigger(relay, 8);
    EXPECT_EQ(services.sent.size(), 1u);
}

TEST_F(TriggerTest, ChainsThatRunTooDeepAreStoppedOnce) {
    struct Case {
        const char* what;
        int32_t selfLinks;
    };
    for (const Case c : {Case{"a node firing itself", 1}, Case{"a node firing itself twice", 2}}) {
        SCOPED_TRACE(c.what);
        log.Clear();
        auto* loop = Add(new zrDummyTrigger);
        // With one link the chain is a straight line. With two it doubles at each level, over a
        // million sends at depth 20, so stopping only the deepest call is not enough: the whole
        // chain must end, and with a single log line.
        loop->targets.assign(static_cast<size_t>(c.selfLinks), loop->GetId());
        Trigger(loop, 1);
        int32_t lines = 0;
        for (const std::string& l : log.Lines())
            if (l.find("chain of triggers") != std::string::npos) ++lines;
        EXPECT_EQ(lines, 1);
    }
    // The next chain runs normally.
    auto* relay = Add(new zrDummyTrigger);
    Recorder* b = AddRecorder("B");
    relay->targets = {b->GetId()};
    // The guard's state must be back to normal once a stopped chain has unwound, or this harmless
    // relay would be cut off too.
    Trigger(relay, 2);
    EXPECT_EQ(journal, Journal{"B trigger 2"});
}

TEST_F(TriggerTest, ResetRelaysAndTargetQueriesShareTheGuard) {
    auto* loop = Add(new zrDummyTrigger);
    loop->targets = {loop->GetId(), loop->GetId()};
    SendByte(loop, msg::zrTriggerReset);
    EXPECT_TRUE(log.Contains("chain of triggers"));

    // Without the clear, the line logged by the reset above would satisfy the last check.
    log.Clear();
    auto* a = Add(new zrRandomTrigger);
    auto* b = Add(new zrRandomTrigger);
    // Each node is the other's only target, so asking for the targets goes round without end until
    // the guard stops it, and the answer is then an empty list.
    a->targets = {b->GetId()};
    b->targets = {a->GetId()};
    EXPECT_TRUE(Ask(a).empty());
    EXPECT_TRUE(log.Contains("chain of triggers"));
}

}  // namespace
}  // namespace zr::test
