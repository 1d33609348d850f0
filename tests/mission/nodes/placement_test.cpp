// The positioned nodes: the target point and the volume node with its event nodes.
#include <gtest/gtest.h>

#include <cmath>

#include "mission/nodes/flow_nodes.h"
#include "mission/nodes/target_point.h"
#include "mission/nodes/volume_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"

namespace zr::test {
namespace {

constexpr float kHalfPi = 1.5707964f;

// Records the editor view's drawing.
class TestDrawing : public MissionDebugDrawing {
public:
    void DrawLine(const Vector3& a, const Vector3& b, const ColorF& c) override {
        lines.push_back({a, b});
        // With components no greater than 1, a sum of 4 is reached only when all four are 1, which
        // is opaque white.
        EXPECT_EQ(c.r + c.g + c.b + c.a, 4.0f);
    }
    void DrawModel(WStringView model, const Matrix4& world, uint32_t layerBit) override {
        models.push_back(world);
        EXPECT_EQ(model, u"UnitSphere.ZRM");
        lastLayer = layerBit;
    }
    std::vector<std::pair<Vector3, Vector3>> lines;
    std::vector<Matrix4> models;
    uint32_t lastLayer = 0;
};

void ExpectNear(const Vector3& a, const Vector3& b) {
    EXPECT_NEAR(a.x, b.x, 1e-4f);
    EXPECT_NEAR(a.y, b.y, 1e-4f);
    EXPECT_NEAR(a.z, b.z, 1e-4f);
}

class PlacementTest : public NodeFixture {};

TEST_F(PlacementTest, AFreshTargetPointAnswersTheOriginAndIdentity) {
    auto* point = Add(new zrTriggerTarget);
    TriggerOrientation o;
    // Position and rotation start with values that differ from the expected ones, so the checks
    // below pass only if the answer overwrites both.
    o.position = Vector3(5, 5, 5);
    o.rotation = Quaternion(0.5f, 0.5f, 0.5f, 0.5f);
    EXPECT_EQ(QueryTriggerOrientation(&registry, point->GetId(), &o, 0), 1);
    EXPECT_EQ(o.position, Vector3(0, 0, 0));
    EXPECT_EQ(o.rotation, Quaternion());
    // Asked for its targets, a target point names itself, not the nodes in its own targets list.
    EXPECT_EQ(Ask(point), TriggerTargets{point->GetId()});
}

TEST_F(PlacementTest, ATargetPointAttachedToAnEntityFollowsIt) {
    auto* point = Add(new zrTriggerTarget);
    // While attached, the stored position is an offset in the entity's frame: it is turned by the
    // entity's rotation and then added to the entity's position, here (5, 0, 0) + (100, 0, 0) =
    // (105, 0, 0).
    point->position = Vector3(0, 0, 5);
    point->rotation = Quaternion::FromAxisAngle(Vector3(1, 0, 0), 0.3f);
    auto* thing = Add(new TestThing(Vector3(100, 0, 0)));
    thing->rotation = Quaternion::FromAxisAngle(Vector3(0, 1, 0), kHalfPi);
    point->attachedEntity = thing->GetId();

    zrOrientation o;
    EXPECT_EQ(QueryEntityOrientation(&registry, static_cast<uint32_t>(point->GetId()), &o, 0), 1);
    // (0, 0, 5) turned a quarter about y is (5, 0, 0).
    ExpectNear(o.position, Vector3(105, 0, 0));
    const Quaternion expected = point->rotation * thing->rotation;
    EXPECT_NEAR(o.rotation.x, expected.x, 1e-5f);
    EXPECT_NEAR(o.rotation.y, expected.y, 1e-5f);
    EXPECT_NEAR(o.rotation.w, expected.w, 1e-5f);
    EXPECT_EQ(o.extra, Vector3());

    zrTargetMessage t;
    // Priority is cleared first, so the 1.0 checked below must have been written by the answer.
    t.priority = 0.0f;
    EXPECT_EQ(QueryEntityTarget(&registry, static_cast<uint32_t>(point->GetId()), &t, 0), 1);
    ExpectNear(t.position, Vector3(105, 0, 0));
    EXPECT_EQ(t.velocity, Vector3(1, 2, 3));  // as the entity answered
    EXPECT_EQ(t.geometry, nullptr);
    EXPECT_EQ(t.health, 1.0f);
    EXPECT_EQ(t.maxHealth, 0.0f);
    EXPECT_EQ(t.priority, 1.0f);

    // zrTriggerOrientation answers the stored pose.
    TriggerOrientation stored;
    QueryTriggerOrientation(&registry, point->GetId(), &stored, 0);
    EXPECT_EQ(stored.position, Vector3(0, 0, 5));
}

TEST_F(PlacementTest, ATargetPointWhoseEntityIsGoneAnswersItsStoredPosition) {
    auto* point = Add(new zrTriggerTarget);
    point->position = Vector3(1, 2, 3);
    // No entity has this id. The stored position is then answered as it is, with no offset
    // applied, and the target question still gets a priority of 1.
    point->attachedEntity = 4242;
    zrOrientation o;
    QueryEntityOrientation(&registry, static_cast<uint32_t>(point->GetId()), &o, 0);
    EXPECT_EQ(o.position, Vector3(1, 2, 3));
    zrTargetMessage t;
    QueryEntityTarget(&registry, static_cast<uint32_t>(point->GetId()), &t, 0);
    EXPECT_EQ(t.position, Vector3(1, 2, 3));
    EXPECT_EQ(t.priority, 1.0f);
}

TEST_F(PlacementTest, TargetPointsAttachedToOneAnotherDoNotAskForever) {
    auto* a = Add(new zrTriggerTarget);
    auto* b = Add(new zrTriggerTarget);
    // Both nodes must be in the registry before they are linked, as their ids are what the links
    // hold. Each question to a then goes to b, back to a and so on, until the chain is cut and
    // logged. Which position comes out is left open; it only has to be finite.
    a->attachedEntity = b->GetId();
    b->attachedEntity = a->GetId();
    a->position = Vector3(1, 0, 0);
    zrOrientation o;
    QueryEntityOrientation(&registry, static_cast<uint32_t>(a->GetId()), &o, 0);
    EXPECT_TRUE(std::isfinite(o.position.x));
    zrTargetMessage t;
    QueryEntityTarget(&registry, static_cast<uint32_t>(a->GetId()), &t, 0);
    EXPECT_TRUE(log.Contains("chain of triggers"));
}

TEST_F(PlacementTest, ATargetPointRelaysWhileEnabledAndDrawsItsMarker) {
    auto* point = Add(new zrTriggerTarget);
    Recorder* out = AddRecorder("out");
    point->targets = {out->GetId()};
    Trigger(point, 6);
    SendByte(point, msg::zrTriggerDisable);
    Trigger(point, 7);
    EXPECT_EQ(journal, Journal{"out trigger 6"});
    // Disabling stops the relaying, so sender 7 leaves no entry, but the point still answers with
    // its own id.
    EXPECT_EQ(Ask(point), TriggerTargets{point->GetId()});

    TestDrawing drawing;
    TriggerRender render;
    render.drawing = &drawing;
    point->position = Vector3(0, 0, 5);
    point->rotation = Quaternion::FromAxisAngle(Vector3(0, 1, 0), kHalfPi);
    auto* thing = Add(new TestThing(Vector3(100, 0, 0)));
    point->attachedEntity = thing->GetId();
    // The node is still disabled from above, so this also shows that the marker is drawn
    // regardless of that state.
    point->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof(render), 0);
    ASSERT_EQ(drawing.lines.size(), 2u);
    // Both lines start at the followed position, (100, 0, 0) + (0, 0, 5). The first rises 10 along
    // y; the second goes 10 along the node's forward row, which a quarter turn about y swings from
    // z to x, so it ends near (110, 0, 5).
    ExpectNear(drawing.lines[0].first, Vector3(100, 0, 5));
    ExpectNear(drawing.lines[0].second, Vector3(100, 10, 5));
    // Along the node's own forward row, not turned by the entity.
    Matrix4 m;
    m.SetRotation(point->rotation);
    ExpectNear(drawing.lines[1].second, Vector3(100, 0, 5) + m.Row(2) * 10.0f);
}

TEST_F(PlacementTest, TargetPointDumpVersions) {
    // Version 14 has no rotation in its record and must read back as identity; version 15 and
    // later carry four more floats. Only version 50 is also saved again and compared.
    for (int32_t version : {14, 15, 50}) {
        SCOPED_TRACE(version);
        CountingEntityRegistry r;
        auto* thing = new RawNode("zrDummyTrigger", [](DumpWriter& w) {
            for (int i = 0; i < 5; ++i)
                w.WriteInt(0);
        });
        r.AddToSceneNewId(thing);
        const int32_t thingId = thing->GetId();
        const std::vector<uint8_t> bytes = RawDump("zrTriggerTarget", version, [&](DumpWriter& w) {
            w.WriteFloat(1);
            w.WriteFloat(2);
            w.WriteFloat(3);
            if (version >= 15) {
                w.WriteFloat(0);
                // 0.6 and 0.8 make a unit quaternion, 0.36 + 0.64 = 1, so it is a valid rotation
                // that is also easy to tell from identity.
                w.WriteFloat(0.6f);
                w.WriteFloat(0);
                w.WriteFloat(0.8f);
            }
            // The attached entity: a dummy node written in place.
            w.WriteInt(1);
            w.WriteInt(IdentifierHash("zrDummyTrigger"));
            for (int i = 0; i < 5; ++i)
                w.WriteInt(0);
            for (int i = 0; i < 5; ++i)
                w.WriteInt(0);
        });
        (void)thingId;
        CountingEntityRegistry read;
        auto* point = ReadOne<zrTriggerTarget>(read, bytes);
        ASSERT_NE(point, nullptr);
        EXPECT_EQ(point->position, Vector3(1, 2, 3));
        EXPECT_EQ(point->rotation, version >= 15 ? Quaternion(0, 0.6f, 0, 0.8f) : Quaternion());
        // The id belongs to the registry that did the reading, so the test looks the entity up
        // there and checks its class instead of comparing numbers.
        EXPECT_NE(dynamic_cast<zrDummyTrigger*>(read.FindById(static_cast<uint32_t>(point->attachedEntity))),
                  nullptr);
        if (version == 50) ExpectSameAfterReadAndSave(bytes);
    }
}

// ---- volume ------------------------------------------------------------------------------------

class VolumeTest : public NodeFixture {
protected:
    // Steps every detector of the registry once.
    void StepDetectors() {
        // The volumes create the detectors when they fire, so the test holds no pointers to them
        // and finds them through the update message they handle. Other handlers of that message
        // are passed over by the cast.
        std::vector<Entity*> detectors;
        registry.CollectHandlers(detectors, msg::zrUpdate.Hash());
        for (Entity* e : detectors)
            if (dynamic_cast<zrEntityDetector*>(e)) Update(e, 1.0f / 75.0f);
    }
    zrEntityDetector* Detector(int32_t id) {
        // The result is null when the entity with this id is not a detector, so a test that is not
        // certain of the id asserts before using it.
        return dynamic_cast<zrEntityDetector*>(registry.FindById(static_cast<uint32_t>(id)));
    }
};

TEST_F(VolumeTest, AVolumeWithoutWatchedNodesWatchesWhatItsSenderStandsFor) {
    // The path under test has four steps: the fired volume asks its sender for entities and makes
    // a detector that watches them; the detector reports to the volume through notify; the volume
    // passes the report to its enter or leave targets; and those event nodes fire the recorders.
    auto* volume = Add(new zrVolumeTrigger);
    volume->position = Vector3(0, 0, 0);
    volume->radius = 10.0f;
    auto* enter = Add(new zrEnterEvent);
    auto* leave = Add(new zrLeaveEvent);
    volume->enterTargets = {enter->GetId()};
    volume->leaveTargets = {leave->GetId()};
    Recorder* entered = AddRecorder("entered");
    Recorder* left = AddRecorder("left");
    enter->targets = {entered->GetId()};
    leave->targets = {left->GetId()};

    auto* inside = Add(new TestThing(Vector3(2, 0, 0)));
    auto* outside = Add(new TestThing(Vector3(50, 0, 0)));
    Recorder* spawner = AddRecorder("spawner");
    spawner->entities = {inside->GetId(), outside->GetId()};

    Trigger(volume, spawner->GetId());
    ASSERT_EQ(volume->GetDetectors().size(), 1u);
    zrEntityDetector* detector = Detector(volume->GetDetectors()[0]);
    ASSERT_NE(detector, nullptr);
    EXPECT_EQ(detector->notify, volume->GetId());
    // Zero means that the sphere follows no entity and stays at the volume's own position.
    EXPECT_EQ(detector->GetFollowed(), 0);
    ASSERT_EQ(detector->GetWatched().size(), 2u);

    StepDetectors();
    const std::string e = std::to_string(enter->GetId());
    const std::string l = std::to_string(leave->GetId());
    // The first step reports the starting state of each watched entity. The one at distance 2 is
    // within the radius of 10 and enters; the one at 50 is reported as leaving although it was
    // never inside.
    EXPECT_EQ(journal, (Journal{"entered trigger " + e, "left trigger " + l}));
    EXPECT_EQ(Ask(enter), TriggerTargets{inside->GetId()});
    EXPECT_EQ(Ask(leave), TriggerTargets{outside->GetId()});
    journal.clear();
    inside->MoveTo(Vector3(40, 0, 0));
    outside->MoveTo(Vector3(0, 3, 0));
    StepDetectors();
    // Reports come in the order of the watched list, not enter before leave: the first entity has
    // moved out to 40 and is reported first, then the second has moved in to 3.
    EXPECT_EQ(journal, (Journal{"left trigger " + l, "entered trigger " + e}));
    EXPECT_EQ(Ask(enter), TriggerTargets{outside->GetId()});

    // A second trigger makes another detector; both are the volume's answer while they exist.
    Trigger(volume, spawner->GetId());
    ASSERT_EQ(Ask(volume).size(), 2u);
    registry.DestroyById(static_cast<uint32_t>(volume->GetDetectors()[0]));
    // The volume's answer counts only detectors that still exist, so destroying one takes it out
    // without telling the volume.
    EXPECT_EQ(Ask(volume).size(), 1u);
}

TEST_F(VolumeTest, CarrierNodesCarryOneSphereEach) {
    auto* volume = Add(new zrVolumeTrigger);
    auto* carA = Add(new TestThing(Vector3(100, 0, 0)));
    auto* carB = Add(new TestThing(Vector3(-100, 0, 0)));
    Recorder* nodeA = AddRecorder("A");
    Recorder* nodeB = AddRecorder("B");
    Recorder* empty = AddRecorder("empty");
    nodeA->entities = {12345, carA->GetId()};  // the last entity carries the sphere
    nodeB->entities = {carB->GetId()};
    // Four entries give two detectors: the recorder without entities and the id 0 are skipped, and
    // the others keep their list order.
    volume->carrierNodes = {nodeA->GetId(), empty->GetId(), nodeB->GetId(), 0};
    auto* watched = Add(new TestThing(Vector3(0, 0, 0)));
    Recorder* watchedNode = AddRecorder("watched");
    watchedNode->entities = {watched->GetId()};
    volume->watchedNodes = {watchedNode->GetId()};

    Trigger(volume, 0);
    ASSERT_EQ(volume->GetDetectors().size(), 2u);
    EXPECT_EQ(Detector(volume->GetDetectors()[0])->GetFollowed(), carA->GetId());
    EXPECT_EQ(Detector(volume->GetDetectors()[1])->GetFollowed(), carB->GetId());
    // As watchedNodes is filled, the volume takes the entities from there, so the sender 0 of the
    // trigger does not matter.
    EXPECT_EQ(Detector(volume->GetDetectors()[1])->GetWatched().at(0).id, watched->GetId());
    Trigger(volume, 0);
    // Firing again adds a new set of detectors to the old one, 2 + 2 = 4, and replaces nothing.
    EXPECT_EQ(volume->GetDetectors().size(), 4u);

    // The editor's view draws one sphere per carrier that answers its placement.
    TestDrawing drawing;
    TriggerRender render;
    render.drawing = &drawing;
    render.layerBit = 8;
    // carA is an entity that answers its placement itself, while nodeB is a recorder that does
    // not, so two carriers give a single sphere. It stands at the carrier plus the volume's
    // position as an offset: (100, 0, 0) + (0, 5, 0).
    volume->carrierNodes = {carA->GetId(), nodeB->GetId()};
    volume->position = Vector3(0, 5, 0);
    volume->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof(render), 0);
    ASSERT_EQ(drawing.models.size(), 1u);
    ExpectNear(drawing.models[0].GetTranslation(), Vector3(100, 5, 0));
    // The untouched default radius of 10 appears as the scale of the unit sphere model.
    EXPECT_EQ(drawing.models[0].m[0][0], 10.0f);
    EXPECT_EQ(drawing.lastLayer, 8u);
}

TEST_F(VolumeTest, TheVolumeIgnoresEnableAndResetAndRelaysWithoutTargets) {
    auto* volume = Add(new zrVolumeTrigger);
    EXPECT_EQ(SendByte(volume, msg::zrTriggerDisable), 0);
    EXPECT_EQ(SendByte(volume, msg::zrTriggerReset), 0);
    // The 9 is a marker: the volume does not handle the question, so the call returns 0 and leaves
    // the answer as it was.
    uint8_t answer = 9;
    EXPECT_EQ(SendByte(volume, msg::zrTriggerEnabled, &answer), 0);
    EXPECT_EQ(answer, 9);
    EXPECT_FALSE(volume->IsA(zrTrigger::ClassTypeId().Hash()));
    Trigger(volume, 0);
    // The disable sent above had no effect, and a volume with nothing to watch and sender 0 still
    // makes its detector.
    EXPECT_EQ(volume->GetDetectors().size(), 1u);
    VolumeMessage m{0, 5};
    EXPECT_EQ(volume->HandleMessage(msg::zrVolumeEnter.Hash(), &m, sizeof(m), 0), 1);

    TriggerOrientation o;
    volume->position = Vector3(4, 5, 6);
    QueryTriggerOrientation(&registry, volume->GetId(), &o, 0);
    EXPECT_EQ(o.position, Vector3(4, 5, 6));
}

TEST_F(VolumeTest, EventNodesReferToTheEntityOrTheCarrierAndKeepToTheirOwnReport) {
    struct Case {
        int32_t mode;
        int32_t subject;
    };
    // In the message below 11 is the carrier and 22 the entity. Mode 0 keeps the entity and mode 1
    // the carrier; another mode such as 5 leaves the subject at 0, yet the node still fires.
    for (const Case c : {Case{0, 22}, Case{1, 11}, Case{5, 0}}) {
        auto* enter = Add(new zrEnterEvent);
        enter->mode = c.mode;
        Recorder* out = AddRecorder("out");
        enter->targets = {out->GetId()};
        journal.clear();
        VolumeMessage m{11, 22};
        enter->HandleMessage(msg::zrVolumeEnter.Hash(), &m, sizeof(m), 0);
        EXPECT_EQ(enter->subject, c.subject) << c.mode;
        EXPECT_EQ(journal.size(), 1u);
        EXPECT_EQ(enter->HandleMessage(msg::zrVolumeLeave.Hash(), &m, sizeof(m), 0), 0);
        // An event node is not fired by a plain trigger message either, only by its own kind of
        // volume report. The journal count after the disable below confirms that the ignored
        // messages and the disabled report added nothing.
        EXPECT_EQ(enter->HandleMessage(msg::zrTriggerMessage.Hash(), &m, 4, 0), 0);
        SendByte(enter, msg::zrTriggerDisable);
        enter->HandleMessage(msg::zrVolumeEnter.Hash(), &m, sizeof(m), 0);
        EXPECT_EQ(journal.size(), 1u);
    }
    auto* leave = Add(new zrLeaveEvent);
    VolumeMessage m{0, 9};
    EXPECT_EQ(leave->HandleMessage(msg::zrVolumeEnter.Hash(), &m, sizeof(m), 0), 0);
    // Before the first report the answer is an empty list, not a list holding the id 0.
    EXPECT_TRUE(Ask(leave).empty());
    EXPECT_EQ(leave->HandleMessage(msg::zrVolumeLeave.Hash(), &m, sizeof(m), 0), 1);
    EXPECT_EQ(Ask(leave), TriggerTargets{9});
    zrNearEvent near;
    EXPECT_TRUE(near.HandlesMessage(msg::zrVolumeNear.Hash()));
}

TEST_F(VolumeTest, AnEventNodeInTwoVolumesEnterListsFiresForEither) {
    auto* enter = Add(new zrEnterEvent);
    Recorder* out = AddRecorder("out");
    enter->targets = {out->GetId()};
    auto* thing = Add(new TestThing(Vector3(500, 0, 0)));
    Recorder* watched = AddRecorder("watched");
    watched->entities = {thing->GetId()};
    auto* a = Add(new zrVolumeTrigger);
    auto* b = Add(new zrVolumeTrigger);
    a->position = Vector3(0, 0, 0);
    b->position = Vector3(1000, 0, 0);
    for (zrVolumeTrigger* v : {a, b}) {
        v->radius = 50.0f;
        v->enterTargets = {enter->GetId()};
        v->watchedNodes = {watched->GetId()};
        Trigger(v, 0);
    }
    // At 500 the thing is 500 away from both centres with radius 50, so the first step finds it
    // outside. The volumes have no leave targets, so the reports of that state reach no node.
    StepDetectors();
    EXPECT_TRUE(journal.empty());
    const std::string e = std::to_string(enter->GetId());
    // Into the first volume, then into the second: one firing each, the same node.
    thing->MoveTo(Vector3(10, 0, 0));
    StepDetectors();
    EXPECT_EQ(journal, Journal{"out trigger " + e});
    thing->MoveTo(Vector3(990, 0, 0));
    StepDetectors();
    // At x = 990 the thing is 10 from the second centre and far out of the first. Both entries
    // look the same because each carries the event node's id, not that of the volume that
    // reported.
    EXPECT_EQ(journal, (Journal{"out trigger " + e, "out trigger " + e}));
    EXPECT_EQ(Ask(enter), TriggerTargets{thing->GetId()});
}

TEST_F(VolumeTest, AnEventNodeSavedAndReadBackHasItsModeAndTargetsAndNoSubject) {
    for (const bool leaveNode : {false, true}) {
        // Both kinds are handled through their common base, so one body covers the two; only the
        // class created and the report sent differ.
        zrVolumeEventNode* node = leaveNode ? static_cast<zrVolumeEventNode*>(Add(new zrLeaveEvent))
                                            : static_cast<zrVolumeEventNode*>(Add(new zrEnterEvent));
        auto* out = Add(new zrDummyTrigger);
        node->mode = 1;
        node->targets = {out->GetId()};
        node->editorBox = EditorBox{1, 2, 3, 4};
        VolumeMessage m{31, 32};
        node->HandleMessage((leaveNode ? msg::zrVolumeLeave : msg::zrVolumeEnter).Hash(), &m, sizeof(m), 0);
        // Mode 1 picks the first id of the message, 31. The subject has to be set before saving,
        // or the 0 checked after reading would not show that it stays out of the dump.
        ASSERT_EQ(node->subject, 31);
        const std::vector<uint8_t> bytes = DumpOf(registry, {node->GetId()});
        ExpectSameAfterReadAndSave(bytes);
        CountingEntityRegistry read;
        zrVolumeEventNode* back = leaveNode ? static_cast<zrVolumeEventNode*>(ReadOne<zrLeaveEvent>(read, bytes))
                                            : static_cast<zrVolumeEventNode*>(ReadOne<zrEnterEvent>(read, bytes));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->mode, 1);
        EXPECT_EQ(back->subject, 0);
        EXPECT_EQ(back->editorBox.right, 3);
        ASSERT_EQ(back->targets.size(), 1u);
        EXPECT_NE(dynamic_cast<zrDummyTrigger*>(read.FindById(static_cast<uint32_t>(back->targets[0]))), nullptr);
        EXPECT_TRUE(AskNode(&read, back->GetId()).empty());
    }
}

TEST_F(VolumeTest, VolumeAndEventDumps) {
    auto* volume = Add(new zrVolumeTrigger);
    CountingEntityRegistry fresh;
    auto* reread = ReadOne<zrVolumeTrigger>(fresh, DumpOf(registry, {volume->GetId()}));
    ASSERT_NE(reread, nullptr);
    // These are the defaults of a new volume, which must survive a save and a read.
    EXPECT_EQ(reread->radius, 10.0f);
    EXPECT_EQ(reread->autoDestroy, 1);

    volume->reserved = 77;
    volume->position = Vector3(1, 2, 3);
    volume->radius = 25.0f;
    volume->autoDestroy = 0;
    volume->editorBox = EditorBox{5, 6, 7, 8};
    auto* enter = Add(new zrEnterEvent);
    enter->mode = 1;
    auto* leave = Add(new zrLeaveEvent);
    auto* carrier = Add(new zrTriggerTarget);
    volume->enterTargets = {enter->GetId()};
    // The 0 is an empty slot. Reading must keep it, so the list still has two entries below.
    volume->leaveTargets = {leave->GetId(), 0};
    volume->watchedNodes = {carrier->GetId()};
    volume->carrierNodes = {carrier->GetId(), enter->GetId()};
    const std::vector<uint8_t> bytes = DumpOf(registry, {volume->GetId()});
    ExpectSameAfterReadAndSave(bytes);
    CountingEntityRegistry read;
    auto* v = ReadOne<zrVolumeTrigger>(read, bytes);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->reserved, 77);
    EXPECT_EQ(v->radius, 25.0f);
    EXPECT_EQ(v->editorBox.bottom, 8);
    EXPECT_EQ(v->leaveTargets.size(), 2u);
    // The enter node stands in two lists of the volume. After reading, both entries must hold the
    // same id, meaning that one node was rebuilt and shared and not a second copy made for the
    // second list.
    EXPECT_EQ(v->carrierNodes[1], v->enterTargets[0]);
    EXPECT_EQ(dynamic_cast<zrEnterEvent*>(read.FindById(static_cast<uint32_t>(v->enterTargets[0])))->mode, 1);
    // The record has no base block: reserved, position, radius, flag, box, four lists.
    CountingEntityRegistry alone;
    auto* plain = new zrVolumeTrigger;
    alone.AddToSceneNewId(plain);
    // The record itself takes 53 of the 80 bytes: 4 + 12 + 4 + 1 for the plain fields, 16 for the
    // box of four integers, and 16 for four empty lists of 4 bytes each. The other 27 bytes lie
    // around it. A field added to the record changes this sum.
    EXPECT_EQ(DumpOf(alone, {plain->GetId()}).size(), 27u + 4 + 12 + 4 + 1 + 16 + 16);
}

}  // namespace
}  // namespace zr::test
