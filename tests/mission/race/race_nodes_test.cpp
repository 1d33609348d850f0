// The race's nodes on their own (no game): checkpoint arming and passes, the finish node's laps,
// places and race end, the Rush start's countdown and end, and their dump records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "actors/roads/car_net.h"
#include "mission/nodes/flow_nodes.h"
#include "mission/race/checkpoint.h"
#include "mission/race/finish.h"
#include "mission/race/race_nodes.h"
#include "mission/race/rush_nodes.h"
#include "net/allow_list.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "world/road_network.h"

namespace zr::test {
namespace {

// Shared setup for the node tests. The race node factories are registered before each test body,
// and the nodes run without a game unless a derived fixture gives them one.
class RaceNodesTest : public NodeFixture {
protected:
    RaceNodesTest() { SetUpRaceNodes(); }
    ~RaceNodesTest() override {
        // The end hooks are set through free functions and outlive a test. The tests install
        // lambdas that capture their own locals by reference, so a hook left in place would point
        // at dead stack variables in the next test.
        SetRaceEndHook(nullptr);
        SetRushEndHook(nullptr);
    }
    // Sets the fields directly, without any reset message. The size is the raw setting:
    // kCheckpointAutoSize is a marker that Radius() resolves, other values are the radius itself.
    zrCheckpoint* AddCheckpoint(const Vector3& at, float size) {
        auto* c = Add(new zrCheckpoint);
        c->position = at;
        c->sizeSetting = size;
        return c;
    }
    int32_t SendInt(Entity* to, const TypeId& message, int32_t value) {
        return to->HandleMessage(message.Hash(), &value, sizeof(value), 0);
    }
};

TEST_F(RaceNodesTest, RaceEntriesGetTheirFactories) {
    // Each factory is looked up by the hash of the class name, and what it makes must report that
    // same hash as its type id. This catches a factory registered under another node's name.
    for (const char* name : {"zrCheckpoint", "zrFinish", "zrRushCreatePlayer", "zrRushStart", "zrRushEndGame"}) {
        NodeFactory* f = NodeClassRegistry::FindFactory(IdentifierHash(name));
        ASSERT_NE(f, nullptr) << name;
        std::unique_ptr<Entity> made(f->Create());
        EXPECT_EQ(made->GetTypeId(), IdentifierHash(name)) << name;
    }
    SetUpRaceNodes();  // a second start-up provides nothing again
    EXPECT_FALSE(log.Contains("has a factory already"));
}

// Arming and passing are separate steps: a trigger only puts an id on the armed list, and the
// distance test runs in the next update.
TEST_F(RaceNodesTest, CheckpointRadiusAndPassesOnTheSurface) {
    zrCheckpoint* c = AddCheckpoint(Vector3(0, 0, 0), kCheckpointAutoSize);
    EXPECT_FLOAT_EQ(c->Radius(), 100.0f);
    c->sizeSetting = 10.0f;
    // With radius 10, a distance of exactly 10 counts as a pass and 10.01 does not. Road node
    // linking treats its surface the other way round, so the two comparisons must not be merged.
    auto* onSurface = Add(new TestThing(Vector3(10, 0, 0)));
    auto* outside = Add(new TestThing(Vector3(10.01f, 0, 0)));
    Recorder* next = AddRecorder("next");
    Recorder* alt = AddRecorder("alt");
    c->targets = {next->GetId()};
    c->alternateTargets = {alt->GetId()};
    Trigger(c, onSurface->GetId());
    Trigger(c, outside->GetId());
    ASSERT_EQ(c->Armed(), (std::vector<int32_t>{onSurface->GetId(), outside->GetId()}));
    Update(c, 0.1f);
    EXPECT_EQ(c->Armed(), (std::vector<int32_t>{outside->GetId()}));
    // The order matters: alternate targets hear first and are given the checkpoint's own id, then
    // the normal targets get the id of the car that passed.
    EXPECT_EQ(journal, (Journal{"alt alternate " + std::to_string(c->GetId()),
                                "next trigger " + std::to_string(onSurface->GetId())}));
    // The spin time moves on by the frame time because the list was not empty when the update
    // began.
    EXPECT_FLOAT_EQ(c->spinTime, 0.1f);
}

// The mission editor's drawing of a checkpoint: its model at its place and the pass sphere around it,
// in the layer asked for.
TEST_F(RaceNodesTest, TheEditorDrawsTheCheckpointsModelAndItsPassSphere) {
    struct Drawn {
        WString model;
        Matrix4 world;
        uint32_t layerBit;
    };
    // This local class hides the fixture's Recorder for the rest of the test. It keeps copies of
    // the model calls and drops the lines.
    class Recorder : public MissionDebugDrawing {
    public:
        void DrawLine(const Vector3&, const Vector3&, const ColorF&) override {}
        void DrawModel(WStringView model, const Matrix4& world, uint32_t layerBit) override {
            drawn.push_back({WString(model), world, layerBit});
        }
        std::vector<Drawn> drawn;
    } recorder;
    zrCheckpoint* c = AddCheckpoint(Vector3(10, 20, 30), 50.0f);
    // The checkpoint is turned so that the checks below can tell its own matrix from the sphere's.
    c->rotation = Quaternion::FromAxisAngle(Vector3(0, 1, 0), 0.5f);
    TriggerRender render;
    render.drawing = &recorder;
    render.layer = 2;
    render.layerBit = 1u << 2;
    EXPECT_EQ(c->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0), 1);
    ASSERT_EQ(recorder.drawn.size(), 2u);
    EXPECT_EQ(recorder.drawn[0].model, u"Checkpoint.ZRM");
    EXPECT_EQ(recorder.drawn[0].world.GetTranslation(), Vector3(10, 20, 30));
    EXPECT_EQ(recorder.drawn[1].model, u"Models\\UnitSphere.ZRM");
    // The pass sphere is scaled by the radius but not turned with the checkpoint. With the 0.5
    // radian turn applied, the first element of this row would be about 43.9 instead of 50.
    EXPECT_EQ(recorder.drawn[1].world.Row(0), Vector3(50, 0, 0));
    EXPECT_EQ(recorder.drawn[1].world.Row(2), Vector3(0, 0, 50));
    EXPECT_EQ(recorder.drawn[1].world.GetTranslation(), Vector3(10, 20, 30));
    for (const Drawn& d : recorder.drawn)
        EXPECT_EQ(d.layerBit, 1u << 2);
    // Nothing to draw with: nothing drawn, nothing fails.
    render.drawing = nullptr;
    EXPECT_EQ(c->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0), 1);
}

// The armed list may hold the same car twice, and each update takes off at most one entry per car.
// A car standing inside therefore needs two updates to clear two entries.
TEST_F(RaceNodesTest, DoubleArmingTakesTwoPassesAndDisabledCheckpointsStillTest) {
    zrCheckpoint* c = AddCheckpoint(Vector3(0, 0, 0), 5.0f);
    auto* car = Add(new TestThing(Vector3(100, 0, 0)));
    Recorder* next = AddRecorder("next");
    c->targets = {next->GetId()};
    Trigger(c, car->GetId());
    Trigger(c, car->GetId());
    EXPECT_EQ(c->Armed().size(), 2u);
    // Disabling stops new arming only. Entries already on the list are still tested and still fire
    // the targets, as the two passes below show.
    SendByte(c, msg::zrTriggerDisable);
    Trigger(c, car->GetId());  // ignored while disabled
    EXPECT_EQ(c->Armed().size(), 2u);
    // Distance 1 is inside the radius of 5. The car stays there, so the second pass needs no new
    // entry into the sphere.
    car->MoveTo(Vector3(1, 0, 0));
    Update(c, 0.1f);
    EXPECT_EQ(c->Armed().size(), 1u);
    Update(c, 0.1f);
    EXPECT_TRUE(c->Armed().empty());
    EXPECT_EQ(journal.size(), 2u);
    // An empty list does not spin.
    const float spin = c->spinTime;
    Update(c, 0.1f);
    EXPECT_FLOAT_EQ(c->spinTime, spin);
}

// When the trigger's sender is a node that lists entities, the checkpoint arms that list instead
// of the sender's own id.
TEST_F(RaceNodesTest, ANodeSenderArmsItsTargetsAndTheAlternateMessageDisarmsQuietly) {
    zrCheckpoint* c = AddCheckpoint(Vector3(0, 0, 0), 5.0f);
    auto* a = Add(new TestThing(Vector3(100, 0, 0)));
    auto* b = Add(new TestThing(Vector3(200, 0, 0)));
    Recorder* creator = AddRecorder("creator");
    // The id 0x7777 belongs to no entity. It is armed all the same, so code that walks the armed
    // list must cope with ids that cannot be found.
    creator->entities = {a->GetId(), b->GetId(), 0x7777};
    Trigger(c, creator->GetId());
    EXPECT_EQ(c->Armed(), (std::vector<int32_t>{a->GetId(), b->GetId(), 0x7777}));
    c->HandleMessage(msg::zrTriggerAlternateMessage.Hash(), &creator->entities[0], 4, 0);  // wrong: a car id
    int32_t sender = creator->GetId();
    // The payload is the id of the sending node, whose entities are looked up and taken off the
    // list. Unlike a pass this fires no targets, so the journal stays empty.
    c->HandleMessage(msg::zrTriggerAlternateMessage.Hash(), &sender, sizeof(sender), 0);
    EXPECT_TRUE(c->Armed().empty());
    EXPECT_TRUE(journal.empty());
}

TEST_F(RaceNodesTest, CheckpointLinksTheRoadNodesInsideItsSphereInNodeOrder) {
    // Nodes at x = 0, 30, ..., 270 along a line, one way.
    std::vector<RoadNodeRecord> records;
    for (int32_t i = 0; i < 10; ++i) {
        RoadNodeRecord r;
        r.position = Vector3(30.0f * static_cast<float>(i), 0.0f, 0.0f);
        r.inBounds = 1;
        // Node i leads only to i + 1, and the last node leads nowhere.
        if (i + 1 < 10) r.neighbours = {i + 1};
        records.push_back(r);
    }
    const float bounds[6] = {};
    zrCarNet net(nullptr, bounds);
    net.SetNodes(records);
    // Radius 60 round x = 125: the nodes at 90, 120, 150 and 180 are inside, 60 and 210 are not; the
    // one at 120 is the closest.
    zrCheckpoint* c = AddCheckpoint(Vector3(125, 0, 0), 60.0f);
    c->LinkRoadNodes(&net);
    ASSERT_EQ(c->GetGoalNodes().size(), 4u);
    // Goal nodes come in network order, not by distance: the first inside is at x = 90, which is
    // index 90 / 30 = 3, then 4, 5 and 6.
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ(net.NodeIndex(c->GetGoalNodes()[i]), static_cast<int32_t>(i) + 3);
    EXPECT_EQ(net.NodeIndex(c->ClosestNode()), 4);
    // The addresses are compared, not the contents: the lookup by id must hand out the
    // checkpoint's own list, so a later relink is seen through it.
    EXPECT_EQ(&FindGoalNodes(&registry, c->GetId()), &c->GetGoalNodes());
    // A node exactly on the surface is not inside.
    c->position = Vector3(0, 0, 0);
    // At the origin with radius 30, node 0 lies at distance 0 and node 1 at exactly 30, so only
    // node 0 is linked.
    c->sizeSetting = 30.0f;
    c->LinkRoadNodes(&net);
    ASSERT_EQ(c->GetGoalNodes().size(), 1u);
    EXPECT_EQ(net.NodeIndex(c->GetGoalNodes()[0]), 0);
    // Nothing inside: logged, no goals, the nearest node of the network as the closest.
    c->position = Vector3(500, 0, 40);
    // The radius is still 30, while the nearest node, index 9 at x = 270, is about 233 away. The
    // closest node is thus searched for outside the sphere when the goal list is empty.
    c->LinkRoadNodes(&net);
    EXPECT_TRUE(c->GetGoalNodes().empty());
    EXPECT_TRUE(log.Contains("Checkpoint has no closest node! AI will fail here"));
    EXPECT_EQ(net.NodeIndex(c->ClosestNode()), 9);
    // Without a network nothing is linked.
    c->LinkRoadNodes(nullptr);
    // A null network also clears the earlier result: the closest node was index 9 a moment ago and
    // is null now.
    EXPECT_TRUE(c->GetGoalNodes().empty());
    EXPECT_EQ(c->ClosestNode(), nullptr);
}

TEST_F(RaceNodesTest, RaceMessagesGoOnlyFromTheServerToItsClients) {
    EXPECT_TRUE(NetMessages().AddRows(RaceNetMessages(), kGameTable));
    // One expected row of the table: the payload size in bytes and the class that the receiving
    // entity must have.
    struct Case {
        const TypeId* message;
        int32_t size;
        int32_t entityClass;
    };
    const Case cases[] = {
        {&msg::zrTriggerMessage, 4, zrTrigger::ClassTypeId().Hash()},
        {&msg::zrTriggerAddCheckpoint, 4, zrCheckpoint::ClassTypeId().Hash()},
        {&msg::zrTriggerDelCheckpoint, 4, zrCheckpoint::ClassTypeId().Hash()},
        {&msg::zrFinishMessage, 12, zrFinish::ClassTypeId().Hash()},
        {&msg::zrEnterHighScores, 1, zrFinish::ClassTypeId().Hash()},
        {&msg::zrRushCreatePlayer1, 12, zrRushCreatePlayer::ClassTypeId().Hash()},
        {&msg::zrRushCreatePlayer2, 264, zrRushCreatePlayer::ClassTypeId().Hash()},
        {&msg::zrRushStartMessage, 4, zrRushStart::ClassTypeId().Hash()},
        {&msg::zrDeadSequence, 8, zrRushEndGame::ClassTypeId().Hash()},
    };
    for (const Case& c : cases) {
        const NetMessageRule* down = NetMessages().Find(NetDirection::kToClient, c.message->Hash());
        ASSERT_NE(down, nullptr) << ToUtf8(c.message->Name());
        EXPECT_TRUE(down->AllowsSize(c.size)) << ToUtf8(c.message->Name());
        // The size must match exactly. A 4 byte message is refused at 5 bytes, so a changed
        // payload struct needs its row changed too.
        EXPECT_FALSE(down->AllowsSize(c.size + 1)) << ToUtf8(c.message->Name());
        EXPECT_EQ(down->target, NetTarget::kEntity);
        EXPECT_EQ(down->entityClass, c.entityClass) << ToUtf8(c.message->Name());
        // A client decides nothing: the server takes none of them. Continue from an older client
        // is taken and dropped (it costs the client nothing).
        const NetMessageRule* up = NetMessages().Find(NetDirection::kToServer, c.message->Hash());
        // Comparing addresses is enough here, because the cases hold pointers to the message
        // objects themselves.
        if (c.message == &msg::zrEnterHighScores) {
            ASSERT_NE(up, nullptr);
            EXPECT_TRUE(up->ignored);
            EXPECT_TRUE(up->AllowsSize(1));
        } else {
            EXPECT_EQ(up, nullptr) << ToUtf8(c.message->Name());
        }
    }
    // Listing them again says the same and is accepted quietly.
    EXPECT_TRUE(NetMessages().AddRows(RaceNetMessages(), kGameTable));
    EXPECT_FALSE(log.Contains("NetAllowList"));
}

TEST_F(RaceNodesTest, CheckpointDumpRoundTripsAndOldVersionsKeepTheAutoSize) {
    zrCheckpoint* c = AddCheckpoint(Vector3(1, 2, 3), 42.0f);
    c->visual = u"Pic.ZRT";
    c->alwaysVisible = 1;
    auto* r = Add(new zrDummyTrigger);
    c->alternateTargets = {r->GetId()};
    CountingEntityRegistry other;
    // The ids returned are those of the registry read into, so the copy has to be looked up in
    // that registry and not in the fixture's.
    const std::vector<int32_t> roots = ReadDump(other, DumpOf(registry, {c->GetId()}));
    ASSERT_EQ(roots.size(), 1u);
    auto* back = dynamic_cast<zrCheckpoint*>(other.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(back, nullptr);
    EXPECT_FLOAT_EQ(back->position.z, 3.0f);
    EXPECT_FLOAT_EQ(back->sizeSetting, 42.0f);
    EXPECT_EQ(back->visual, u"Pic.ZRT");
    EXPECT_EQ(back->alwaysVisible, 1);
    EXPECT_EQ(back->alternateTargets.size(), 1u);

    // Version 41: no size, no picture, three obsolete values.
    const std::vector<uint8_t> old = RawDump("zrCheckpoint", 41, [](DumpWriter& w) {
        // The writes must follow the field order of the old record exactly, since a dump is read
        // in sequence. The first float comes back as position.x, and the first string as the mesh.
        for (float f : {5.0f, 6.0f, 7.0f, 0.0f, 0.0f, 0.0f, 1.0f})
            w.WriteFloat(f);
        w.WriteString(u"M.ZRM");
        w.WriteString(u"S.WAV");
        w.WriteString(u"H.ZRT");
        w.WriteByte(1);
        w.WriteByte(9);
        w.WriteByte(9);
        w.WriteInt(9);
        w.WriteInt(0);  // alternate list
        for (int i = 0; i < 5; ++i)
            w.WriteInt(0);  // box, targets
    });
    CountingEntityRegistry third;
    const std::vector<int32_t> oldRoots = ReadDump(third, old);
    ASSERT_EQ(oldRoots.size(), 1u);
    auto* o = dynamic_cast<zrCheckpoint*>(third.FindById(static_cast<uint32_t>(oldRoots[0])));
    ASSERT_NE(o, nullptr);
    // The old record carries no size, so the field must keep its default instead of taking a value
    // from the bytes that follow.
    EXPECT_FLOAT_EQ(o->sizeSetting, kCheckpointAutoSize);
    EXPECT_EQ(o->mesh, u"M.ZRM");
    EXPECT_EQ(o->alwaysVisible, 1);
    EXPECT_FLOAT_EQ(o->position.x, 5.0f);
}

// A finish node with three racers (the recorder stands for the create-player nodes).
class FinishTest : public RaceNodesTest {
protected:
    // The reset comes last because it builds the standings from what is set before it: the three
    // ids the racer source answers with, and the lap count of 2. Settings changed later would need
    // another reset.
    FinishTest() {
        finish = Add(new zrFinish);
        racers = AddRecorder("racers");
        racers->entities = {101, 102, 103};
        finish->racerSources = {racers->GetId()};
        lap = AddRecorder("lap");
        finish->lapTargets = {lap->GetId()};
        win = AddRecorder("win");
        finish->targets = {win->GetId()};
        lose = AddRecorder("lose");
        finish->loseTargets = {lose->GetId()};
        finish->lapCount = 2;
        SendByte(finish, msg::zrTriggerReset);
    }
    // Steps of 0.125 are exact in binary, so the race time adds up without rounding error. The
    // small margin stops an extra step at the end: Run(13.0f) makes 104 updates.
    void Run(float seconds) {
        for (float t = 0; t < seconds - 1e-4f; t += 0.125f)
            Update(finish, 0.125f);
    }

    zrFinish* finish = nullptr;
    Recorder* racers = nullptr;
    Recorder* lap = nullptr;
    Recorder* win = nullptr;
    Recorder* lose = nullptr;
};

TEST_F(FinishTest, LapsFireTheLapTargetsAndTheLastLapFinishesInOrder) {
    ASSERT_EQ(finish->Standings().Entries().size(), 3u);
    EXPECT_TRUE(finish->Standings().running);
    // The clock starts below zero, at -3. That is why 13 seconds of updates give a race time of
    // 10, and the later finishes fall at 20 and 20.5.
    EXPECT_FLOAT_EQ(finish->Standings().raceTime, kRaceStartTime);
    ASSERT_EQ(FinishNodesOf(nullptr), (std::vector<zrFinish*>{finish}));
    Run(13.0f);  // race time 10
    Trigger(finish, 102);
    Trigger(finish, 101);
    Trigger(finish, 999);  // not a racer
    // Laps are reported in the order of crossing. Car 999 is not in the standings, so it neither
    // scores nor fires the lap targets.
    EXPECT_EQ(journal, (Journal{"lap trigger 102", "lap trigger 101"}));
    Run(10.0f);
    Trigger(finish, 101);
    Run(0.5f);
    Trigger(finish, 102);
    Trigger(finish, 102);  // a finished car crossing again changes nothing
    const RaceStandings& s = finish->Standings();
    // Places count from 0. Car 102 led after the first lap, but 101 completes its second lap half
    // a second earlier and takes the first place.
    EXPECT_EQ(s.Entries()[0].place, 0);
    EXPECT_EQ(s.Entries()[1].place, 1);
    // Car 102 triggered the node three times, yet only two crossings are kept: with two laps the
    // second one finishes it and the third is dropped.
    EXPECT_EQ(s.Entries()[1].crossings.size(), 2u);
    EXPECT_EQ(s.finishedCount, 2);
    const RaceResults results = finish->BuildResults();
    ASSERT_EQ(results.rows.size(), 3u);
    EXPECT_EQ(results.rows[0].time, FormatRaceTime(20.0f));
    EXPECT_EQ(results.rows[1].time, FormatRaceTime(20.5f));
    EXPECT_EQ(results.finishNodeId, finish->GetId());
}

TEST_F(FinishTest, WithoutASocketTheEndTimersNeverEndTheRace) {
    // The race time reaches 57 here with no car finished, and still the results are not entered.
    Run(60.0f);
    EXPECT_FALSE(finish->Standings().resultsEntered);
    EXPECT_EQ(finish->Standings().endState, 0);
}

TEST_F(FinishTest, EnterHighScoresReportsTheResultsAndTheLoseTargetsWithoutAHumanWinner) {
    RaceEndReport seen;
    int32_t calls = 0;
    SetRaceEndHook([&](GameMLP*, const RaceEndReport& report) {
        seen = report;
        ++calls;
    });
    Run(8.0f);
    // With a lap count of 2, two triggers at the same race time are enough to finish car 103.
    Trigger(finish, 103);
    Trigger(finish, 103);
    uint8_t unused = 0;
    SendByte(finish, msg::zrEnterHighScores, &unused);
    EXPECT_TRUE(finish->Standings().resultsEntered);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(seen.results.rows.size(), 3u);
    // Result rows keep the order of the racer source, not of the places. Car 103 is third in that
    // list, so the winner's place 0 stands in row 2.
    EXPECT_EQ(seen.results.rows[2].place, 0);
    EXPECT_EQ(seen.endState, -1);  // no human racer
    EXPECT_EQ(seen.outcome, nullptr) << "no racer of this program, no outcome";
    // The chosen targets are kept as a pending record with the finish node's id. Without a human
    // winner the lose list is the one chosen.
    const PendingEndTargets pending = GetPendingEndTargets();
    EXPECT_EQ(pending.finishNodeId, finish->GetId());
    EXPECT_EQ(pending.targets, finish->loseTargets);
}

TEST_F(FinishTest, ResetTakesTheListOverAndStartsAgain) {
    auto* second = Add(new zrFinish);
    // Pre-caching adds a node to the list and leaves the others there, whereas the reset further
    // down leaves the reset node as the only one.
    SendByte(second, msg::zrTriggerPreCache);
    EXPECT_EQ(FinishNodesOf(nullptr).size(), 2u);
    Run(5.0f);
    Trigger(finish, 101);
    SendByte(finish, msg::zrTriggerReset);
    EXPECT_EQ(FinishNodesOf(nullptr), (std::vector<zrFinish*>{finish}));
    EXPECT_EQ(finish->Standings().finishedCount, 0);
    EXPECT_TRUE(finish->Standings().Entries()[0].crossings.empty());
    registry.Destroy(finish);
    // Destroy alone is not relied on: the deletions are flushed first, and then the node must be
    // gone from the list, or the list would hold a dangling pointer.
    registry.FlushDeletions();
    EXPECT_TRUE(FinishNodesOf(nullptr).empty());
}

TEST_F(RaceNodesTest, FinishDumpRoundTripsAndOldVersionsKeepTheDefaults) {
    auto* f = Add(new zrFinish);
    f->lapCount = 3;
    f->trackDirection = -1;
    f->aiLookAhead = 2.5f;
    auto* r = Add(new zrDummyTrigger);
    f->racerSources = {r->GetId()};
    CountingEntityRegistry other;
    const std::vector<int32_t> roots = ReadDump(other, DumpOf(registry, {f->GetId()}));
    ASSERT_EQ(roots.size(), 1u);
    auto* back = dynamic_cast<zrFinish*>(other.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->lapCount, 3);
    EXPECT_EQ(back->trackDirection, -1);
    EXPECT_FLOAT_EQ(back->aiLookAhead, 2.5f);
    EXPECT_EQ(back->racerSources.size(), 1u);

    const std::vector<uint8_t> old = RawDump("zrFinish", 43, [](DumpWriter& w) {
        w.WriteInt(4);
        // These zeros complete the old record, which has neither a track direction nor a
        // look-ahead. Both must therefore come back as their defaults, 1 and 1.0.
        for (int i = 0; i < 3 + 5; ++i)
            w.WriteInt(0);
    });
    CountingEntityRegistry third;
    const std::vector<int32_t> oldRoots = ReadDump(third, old);
    ASSERT_EQ(oldRoots.size(), 1u);
    auto* o = dynamic_cast<zrFinish*>(third.FindById(static_cast<uint32_t>(oldRoots[0])));
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->lapCount, 4);
    EXPECT_EQ(o->trackDirection, 1);
    EXPECT_FLOAT_EQ(o->aiLookAhead, 1.0f);
}

TEST_F(RaceNodesTest, RushStartCountsDownWithItsTextsAndFiresAtZero) {
    auto* start = Add(new zrRushStart);
    Recorder* out = AddRecorder("out");
    start->targets = {out->GetId()};
    EXPECT_EQ(start->TextId(), -1);
    Trigger(start, 1);
    std::vector<int32_t> texts;
    // 36 steps of 0.125 make 4.5 seconds, long enough to run through the whole countdown and back
    // to -1, the value for no text.
    for (int i = 0; i < 36; ++i) {
        const int32_t t = start->TextId();
        // Only changes are kept, so the list shows the order of the texts and not how many frames
        // each one lasted.
        if (texts.empty() || texts.back() != t) texts.push_back(t);
        Update(start, 0.125f);
    }
    EXPECT_EQ(texts, (std::vector<int32_t>{60003, 60002, 60001, 60000, 60003, -1}));
    // The targets fire once, with the start node's own id. The value 1 it was triggered with is
    // not passed on.
    EXPECT_EQ(journal, (Journal{"out trigger " + std::to_string(start->GetId())}));
    // A new value from the server.
    float value = 1.5f;
    start->HandleMessage(msg::zrRushStartMessage.Hash(), &value, sizeof(value), 0);
    EXPECT_FLOAT_EQ(start->Countdown(), 1.5f);
}

TEST_F(RaceNodesTest, RushEndReportsWonOrLostAndTheDeadSequenceSetsTheNextId) {
    struct Case {
        int32_t respect, money;
        std::vector<WString> earn;
        bool won;
    };
    // A prize of one kind is enough to win: respect, money or a car. Only the first case, with
    // none of the three, is reported as lost.
    const Case cases[] = {{0, 0, {}, false}, {0, 50, {}, true}, {1, 0, {}, true}, {0, 0, {u"Swift"}, true}};
    uint32_t nextId = 0x30000;
    for (const Case& c : cases) {
        auto* end = Add(new zrRushEndGame);
        end->respect = c.respect;
        end->money = c.money;
        end->earnCars = c.earn;
        int32_t calls = 0;
        bool won = false;
        // The lambda refers to this round's locals, so every round has to install its own hook.
        SetRushEndHook([&](GameMLP*, bool w, int32_t, int32_t) {
            won = w;
            ++calls;
        });
        Trigger(end, 1);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(won, c.won) << c.money;
        SendByte(end, msg::zrTriggerDisable);
        Trigger(end, 1);
        EXPECT_EQ(calls, 1);
        SendByte(end, msg::zrTriggerEnable);
        // Each case uses a new value, so the check on the next id cannot pass on what the previous
        // case left behind.
        nextId += 0x100;
        RushDeadSequence dead{static_cast<int32_t>(nextId), 5};
        end->HandleMessage(msg::zrDeadSequence.Hash(), &dead, sizeof(dead), 0);
        EXPECT_EQ(registry.GetNextId(), nextId);
        // The dead sequence message runs the end hook as well as setting the next id, so the count
        // rises from 1 to 2.
        EXPECT_EQ(calls, 2);
    }
}

TEST_F(RaceNodesTest, CreatePlayerWithoutASessionDoesNothingAndItsDumpRoundTrips) {
    auto* p = Add(new zrRushCreatePlayer);
    p->name = u"Player 12";
    Recorder* out = AddRecorder("out");
    p->targets = {out->GetId()};
    Trigger(p, 1);
    // Without a session no player is made, and the trigger is not passed on to the targets either.
    EXPECT_TRUE(journal.empty());
    EXPECT_TRUE(Ask(p).empty());
    p->allowCarSelect = 0;
    p->aiName = 7;
    // Cleared so that the dump does not refer to the recorder, which exists only for the test.
    p->targets.clear();
    CountingEntityRegistry other;
    const std::vector<int32_t> roots = ReadDump(other, DumpOf(registry, {p->GetId()}));
    ASSERT_EQ(roots.size(), 1u);
    auto* back = dynamic_cast<zrRushCreatePlayer*>(other.FindById(static_cast<uint32_t>(roots[0])));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->name, u"Player 12");
    EXPECT_EQ(back->allowCarSelect, 0);
    EXPECT_EQ(back->aiName, 7);
    EXPECT_GE(back->ListIndex(), 1);
}

}  // namespace
}  // namespace zr::test

namespace zr::test {
namespace {

// A session that records what it frames for its clients.
class MirrorContext : public TestContext {
public:
    struct Frame {
        int32_t destination;
        int32_t message;
        int32_t size;
    };
    // Only the receiver, message and size are kept, not the payload, so tests can check who is
    // told and how often but not the values sent.
    void SendToClients(int32_t destination, int32_t messageId, const void*, int32_t size, int32_t, int32_t,
                       bool) override {
        frames.push_back({destination, messageId, size});
    }
    int32_t Count(const TypeId& message) const {
        int32_t n = 0;
        for (const Frame& f : frames)
            if (f.message == message.Hash()) ++n;
        return n;
    }
    std::vector<Frame> frames;
};

// Adds a real game and a recording session to the node tests. Nodes belong to the game only when
// passed through InGame or AddNode; the test things and recorders stay outside it.
class RaceGameTest : public RaceNodesTest {
protected:
    ~RaceGameTest() override {
        // The nodes go while their game exists.
        std::vector<uint32_t> ids;
        // The ids are collected first, because destroying entities may change the map being
        // walked. Each is looked up again before it is destroyed, as an earlier deletion may have
        // taken it along.
        for (const auto& kv : registry.Entities())
            ids.push_back(kv.first);
        for (uint32_t id : ids)
            if (Entity* e = registry.FindById(id)) registry.Destroy(e);
        // Deletions are deferred, so they must be flushed before the game is reset. Otherwise
        // nodes would still hold a pointer to a destroyed game.
        registry.FlushDeletions();
        context.StartNetwork();
        game.reset();
    }
    template <class T>
    T* InGame(T* node) {
        node->SetGame(game.get());
        return node;
    }
    template <class T>
    T* AddNode(T* node) {
        return InGame(Add(node));
    }

    MirrorContext context;
    // Declared after the context because it is built with a pointer to it: members are made in
    // this order and destroyed in reverse, so the context outlives the game.
    std::unique_ptr<GameMLP> game = std::make_unique<GameMLP>(&context, u"Maps\\World.ZRW", u"Scripts\\Test.zrScript");
};

TEST_F(RaceGameTest, TheLocalPlayersPassShowsTheFinishNodesMessageAndAServerMirrorsArmingAndPasses) {
    context.server = true;
    auto* finish = AddNode(new zrFinish);
    // Puts the node on the list of its game. Both the track direction asked for next and the
    // message timer checked below depend on it.
    SendByte(finish, msg::zrTriggerPreCache);
    ASSERT_EQ(FinishNodesOf(game.get()), (std::vector<zrFinish*>{finish}));
    int32_t direction = 0;
    EXPECT_TRUE(game->GetFinishTrackDirection(&direction));
    EXPECT_EQ(direction, 1);
    zrCheckpoint* c = InGame(AddCheckpoint(Vector3(0, 0, 0), 10.0f));
    auto* mine = Add(new TestThing(Vector3(1, 0, 0)));
    auto* other = Add(new TestThing(Vector3(2, 0, 0)));
    context.localPlayerCarId = mine->GetId();
    // Distance 2 is inside the radius of 10, so this is a real pass, made by a car other than the
    // local player's.
    Trigger(c, other->GetId());
    Update(c, 0.1f);
    EXPECT_FLOAT_EQ(finish->messageTimer, 0.0f);  // not the local player's pass
    Trigger(c, mine->GetId());
    Update(c, 0.1f);
    EXPECT_FLOAT_EQ(finish->messageTimer, 1.0f);
    // Two cars were armed and both passed, so each message is counted twice. The server mirrors
    // every car, not just the local player's.
    EXPECT_EQ(context.Count(msg::zrTriggerAddCheckpoint), 2);
    EXPECT_EQ(context.Count(msg::zrTriggerDelCheckpoint), 2);
    for (const MirrorContext::Frame& f : context.frames) {
        EXPECT_EQ(f.destination, c->GetId());
        EXPECT_EQ(f.size, 4);
    }
    // A crossing goes to the clients as the finish node's message.
    Trigger(finish, mine->GetId());
    // No racers were set up on this finish node, and the crossing is still sent to the clients
    // once.
    EXPECT_EQ(context.Count(msg::zrFinishMessage), 1);
    // While a replay plays back nothing is mirrored.
    context.replayPlaying = true;
    Trigger(finish, mine->GetId());
    EXPECT_EQ(context.Count(msg::zrFinishMessage), 1);
}

TEST_F(RaceGameTest, APureClientNeverDetectsAPassAndTheSessionsLapCountWins) {
    context.client = true;
    zrCheckpoint* c = InGame(AddCheckpoint(Vector3(0, 0, 0), 10.0f));
    auto* car = Add(new TestThing(Vector3(1, 0, 0)));
    Recorder* next = AddRecorder("next");
    c->targets = {next->GetId()};
    int32_t id = car->GetId();
    // A client is armed by the server's message instead of a local trigger. The payload is the
    // car's id.
    c->HandleMessage(msg::zrTriggerAddCheckpoint.Hash(), &id, sizeof(id), 0);
    Update(c, 0.1f);
    // The car is at distance 1, well inside the radius of 10, and yet it stays armed: a client
    // waits for the server to report the pass. Only the spin moves on locally.
    EXPECT_EQ(c->Armed().size(), 1u);
    EXPECT_FLOAT_EQ(c->spinTime, 0.1f);
    // The server's pass arrives: disarmed, without firing the targets there.
    c->HandleMessage(msg::zrTriggerDelCheckpoint.Hash(), &id, sizeof(id), 0);
    EXPECT_TRUE(c->Armed().empty());
    EXPECT_TRUE(journal.empty());

    auto* finish = AddNode(new zrFinish);
    finish->lapCount = 2;
    context.lapCount = 5;
    // The reset takes the session's lap count of 5 over the node's 2. It writes it to the node as
    // well as to the standings, so the mission's own value is lost from the node.
    SendByte(finish, msg::zrTriggerReset);
    EXPECT_EQ(finish->lapCount, 5);
    EXPECT_EQ(finish->Standings().lapCount, 5);
}

}  // namespace
}  // namespace zr::test
