// The cut-scene camera node: its easing, the move of the game's entity camera by mode, the look-at
// entity, completion and take-over, reset and deletion, the editor's drawing and its dump versions
// with the visibility record.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "game/camera/entity_camera.h"
#include "mission/nodes/camera_node.h"
#include "mission/nodes/flow_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "world/world_loader.h"

namespace zr::test {
namespace {

// Drives camera nodes with trigger, update and reset messages and reads the outcome from the
// game's entity camera, the world's visibility pointer and the journal of fired targets. A trigger
// makes the node the game's cut-scene camera, updates advance its blends, and its targets fire
// once the longest blend is over. Being taken over, reset or deleted ends the move without firing.
// Later tests cover the lines drawn for the editor and dumps written by hand at several versions.
// Poses are compared through this helper, component by component within a tolerance.
void ExpectNear(const Vector3& a, const Vector3& b, float tolerance = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

// Records the lines of the editor's view.
class LineRecorder : public MissionDebugDrawing {
public:
    void DrawLine(const Vector3& a, const Vector3& b, const ColorF& c) override { lines.push_back({a, b, c}); }
    void DrawModel(WStringView, const Matrix4&, uint32_t) override { ++models; }
    struct Line {
        Vector3 from, to;
        ColorF colour;
    };
    std::vector<Line> lines;
    int models = 0;
};

class CameraNodeTest : public NodeFixture {
protected:
    CameraNodeTest() { camera = tg.game->GetEntityCamera(); }
    // The nodes go while their game is still there.
    ~CameraNodeTest() override { DestroyAll(registry); }

    // A fly-by of 5 s from (0, 0, 0) to (100, 50, -20), a quarter turn about y, 1.2 to 0.8 radians.
    zrCreateCamera* AddCamera(int32_t mode = 13) {
        // The start pose and the blend times keep the node's defaults, so the move starts at the
        // origin and takes 5 s unless a test changes that.
        auto* node = Add(new zrCreateCamera);
        node->SetGame(tg.game.get());
        node->cameraMode = mode;
        node->endPosition = Vector3(100.0f, 50.0f, -20.0f);
        node->endRotation = Quaternion::FromAxisAngle(Vector3::UnitY, 1.5707964f);
        node->startFov = 1.2f;
        node->endFov = 0.8f;
        return node;
    }

    // The registry belongs to the base class and outlives this member, which is why the destructor
    // destroys the nodes before the game goes.
    TestGame tg;
    zrEntityCamera* camera = nullptr;
};

TEST(CameraEaseTest, TheCosineEaseLeansOnEachEndAsItsFlagSays) {
    struct Case {
        float t;
        bool start, end;
        float expected;
    };
    // The fully eased value at t = 0.25. With only one flag set, t itself is the weight between
    // the two curves: easing the start alone gives 0.1464 + 0.1036 * 0.25 = 0.1723, and easing the
    // end alone gives 0.25 - 0.1036 * 0.25 = 0.2241. Times past 1 are held at 1.
    const float c25 = 0.14644661f;  // (1 - cos(pi/4)) / 2
    for (const Case& c : {Case{0.25f, false, false, 0.25f}, Case{0.25f, true, true, c25},
                          Case{0.5f, true, true, 0.5f}, Case{0.25f, true, false, c25 + (0.25f - c25) * 0.25f},
                          Case{0.25f, false, true, 0.25f + (c25 - 0.25f) * 0.25f}, Case{0.0f, true, true, 0.0f},
                          Case{1.0f, true, false, 1.0f}, Case{1.7f, false, false, 1.0f}}) {
        SCOPED_TRACE(::testing::Message() << c.t << " " << c.start << c.end);
        EXPECT_NEAR(zrCreateCamera::Ease(c.t, c.start, c.end), c.expected, 1e-6f);
    }
}

TEST_F(CameraNodeTest, TheFlyByMovesTheEntityCameraAndFiresOnTheUpdateThatEndsIt) {
    zrCreateCamera* node = AddCamera();
    Recorder* done = AddRecorder("done");
    node->targets = {done->GetId()};
    Trigger(node, 7);
    EXPECT_EQ(tg.game->GetCutSceneCameraId(), node->GetId());
    EXPECT_EQ(camera->mode, 13);
    // Placed at the start at once; from then on the game draws from the entity camera.
    ExpectNear(camera->GetPosition(), Vector3());
    EXPECT_NEAR(camera->GetFov(), 1.2f, 1e-6f);
    EXPECT_EQ(tg.game->GetCamera(), camera);
    // Five steps of 0.5 s are half of the 5 s, so the position is halfway and the field of view is
    // 1.2 - 0.4 * 0.5 = 1.0.
    for (int i = 0; i < 5; ++i)
        Update(node, 0.5f);
    ExpectNear(camera->GetPosition(), Vector3(50.0f, 25.0f, -10.0f));
    EXPECT_NEAR(camera->GetFov(), 1.0f, 1e-6f);
    // The entity camera leaves a scripted camera where the node put it.
    float dt = 1.0f / 75.0f;
    camera->OnFinalUpdate(&dt, sizeof dt);
    ExpectNear(camera->GetPosition(), Vector3(50.0f, 25.0f, -10.0f));
    // Four more steps reach 4.5 s, still short of the end; the tenth update completes the move and
    // fires within that same call.
    for (int i = 0; i < 4; ++i)
        Update(node, 0.5f);
    EXPECT_TRUE(journal.empty());
    Update(node, 0.5f);
    EXPECT_EQ(journal, Journal{"done trigger " + std::to_string(node->GetId())});
    ExpectNear(camera->GetPosition(), Vector3(100.0f, 50.0f, -20.0f));
    const Quaternion r = camera->GetRotation();
    // A quarter turn about y has sin(45 degrees) = 0.7071 as its y part. The sign is ignored
    // because a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::fabs(r.y), 0.70710678f, 1e-5f);
    EXPECT_EQ(tg.game->GetCutSceneCameraId(), 0);
    EXPECT_FALSE(node->IsRunning());
    // A finished node must ignore further updates, or its targets would fire again.
    Update(node, 0.5f);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(CameraNodeTest, SmoothStartAndEndGiveHalfwayAtHalfTimeAndAFifthOfTheWayLessEarly) {
    zrCreateCamera* node = AddCamera();
    // Index 0 holds the flags of the position, the only part of the pose this test reads.
    node->smoothStart[0] = node->smoothEnd[0] = 1;
    Trigger(node);
    // 1.25 s of 5 is t = 0.25, which the ease turns into 0.1464, so x is 14.64 and not 25. At half
    // time the ease gives exactly 0.5 again.
    Update(node, 1.25f);
    EXPECT_NEAR(camera->GetPosition().x, 14.644661f, 1e-3f);
    Update(node, 1.25f);
    EXPECT_NEAR(camera->GetPosition().x, 50.0f, 1e-3f);
}

TEST_F(CameraNodeTest, TheLongestBlendDecidesWhenTheMoveIsComplete) {
    zrCreateCamera* node = AddCamera();
    node->blendTime[0] = 1.0f;
    node->blendTime[1] = node->blendTime[2] = 4.0f;
    Recorder* done = AddRecorder("done");
    node->targets = {done->GetId()};
    Trigger(node);
    Update(node, 1.0f);
    // The position has its own blend time of 1 s and has arrived, yet the node goes on running for
    // the rotation and the field of view.
    ExpectNear(camera->GetPosition(), node->endPosition);
    // This makes 3.9 s of the longest blend's 4, so nothing may fire yet.
    Update(node, 2.9f);
    EXPECT_TRUE(journal.empty());
    Update(node, 0.1f);
    EXPECT_EQ(journal.size(), 1u);
}

TEST_F(CameraNodeTest, ASecondCameraTakesOverAndTheFirstStopsSilently) {
    zrCreateCamera* first = AddCamera();
    zrCreateCamera* second = AddCamera();
    // Start and end are the same point, so the second camera holds still and any movement caused
    // by the first would show.
    second->startPosition = Vector3(0.0f, 500.0f, 0.0f);
    second->endPosition = Vector3(0.0f, 500.0f, 0.0f);
    Recorder* done = AddRecorder("done");
    first->targets = {done->GetId()};
    Trigger(first);
    Update(first, 1.0f);
    Trigger(second);
    EXPECT_EQ(tg.game->GetCutSceneCameraId(), second->GetId());
    // Ten seconds would be enough to finish the first node's 5 s move, but it notices that it is
    // no longer the game's cut-scene camera and stops.
    for (int i = 0; i < 10; ++i)
        Update(first, 1.0f);
    EXPECT_FALSE(first->IsRunning());
    EXPECT_TRUE(journal.empty());
    ExpectNear(camera->GetPosition(), Vector3(0.0f, 500.0f, 0.0f));
}

TEST_F(CameraNodeTest, ModesDecideWhatTheNodeMovesAndTheFieldOfViewFollowsInEvery) {
    struct Case {
        int32_t mode;
        bool withTargetNode;
        bool moves, turns;
    };
    // Mode 13 moves and turns the camera, mode 9 only moves it, and mode 0 does neither. A target
    // node in mode 13 also leaves the pose alone.
    for (const Case& c : {Case{13, false, true, true}, Case{9, false, true, false}, Case{13, true, false, false},
                          Case{0, false, false, false}}) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.withTargetNode ? " with a target node" : ""));
        camera->mode = 0;
        // A place no case aims for, so a camera left alone can be told from one that was moved.
        // The identity rotation below does the same for turning.
        camera->SetPosition(Vector3(-7.0f, -7.0f, -7.0f));
        camera->SetRotation(Quaternion::Identity);
        zrCreateCamera* node = AddCamera(c.mode);
        // With start and end equal, the expected pose does not depend on how far the blend has
        // come.
        node->startPosition = node->endPosition;
        node->startRotation = node->endRotation;
        if (c.withTargetNode) node->targetNode = AddRecorder("look")->GetId();
        Trigger(node);
        Update(node, 1.0f);
        EXPECT_EQ(camera->mode, c.mode);
        ExpectNear(camera->GetPosition(), c.moves ? node->endPosition : Vector3(-7.0f, -7.0f, -7.0f));
        EXPECT_EQ(camera->GetRotation().y != 0.0f, c.turns);
        // One second of 5 is a fifth of the way from 1.2 down to 0.8, which gives 1.12 in every
        // mode.
        EXPECT_NEAR(camera->GetFov(), 1.2f - 0.4f * 0.2f, 1e-5f);
    }
    // The free camera keeps its mode.
    camera->mode = 16;
    Trigger(AddCamera(13));
    EXPECT_EQ(camera->mode, 16);
}

TEST_F(CameraNodeTest, TheLookAtEntityIsTheLastOfTheTargetNodeElseOfTheSender) {
    zrCreateCamera* node = AddCamera();
    Recorder* look = AddRecorder("look");
    look->entities = {41, 42};
    Recorder* sender = AddRecorder("sender");
    sender->entities = {51, 52};
    node->targetNode = look->GetId();
    // The target node's list is used although the sender has one too, and its last entry, 42, wins
    // over 41.
    Trigger(node, sender->GetId());
    EXPECT_EQ(camera->target, 42);
    node->targetNode = 0;
    Trigger(node, sender->GetId());
    EXPECT_EQ(camera->target, 52);
    // With no target node and an empty sender list, the look-at entity is cleared to 0 and does
    // not keep the 52 of the trigger before.
    sender->entities.clear();
    Trigger(node, sender->GetId());
    EXPECT_EQ(camera->target, 0);
}

TEST_F(CameraNodeTest, ABlendTimeOfZeroOrNoNumberIsCompleteAtOnce) {
    // None of these can be divided by to get a usable fraction: zero and NaN would spoil the pose,
    // and an infinite time would never end.
    for (float blend : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        SCOPED_TRACE(blend);
        journal.clear();
        zrCreateCamera* node = AddCamera();
        node->blendTime[0] = node->blendTime[1] = node->blendTime[2] = blend;
        Recorder* done = AddRecorder("done");
        node->targets = {done->GetId()};
        Trigger(node);
        // There has been no update yet, so the target has fired from within the trigger itself.
        EXPECT_EQ(journal.size(), 1u);
        ExpectNear(camera->GetPosition(), node->endPosition);
        EXPECT_FALSE(std::isnan(camera->GetRotation().w));
        EXPECT_NEAR(camera->GetFov(), 0.8f, 1e-6f);
    }
}

TEST_F(CameraNodeTest, ResetAndDeletionGiveUpTheCameraAndTheVisibilityRecord) {
    WorldFileLoader* world = tg.game->GetWorld();
    ASSERT_NE(world, nullptr);
    zrCreateCamera* node = AddCamera();
    // One entry is enough for the record to count as present; a node whose record has no entries
    // hands the world a null pointer.
    node->visibility.entries.resize(1);
    Recorder* done = AddRecorder("done");
    node->targets = {done->GetId()};
    Trigger(node);
    // The world points at the node's own member and not at a copy, so the node has to take the
    // pointer back before it is destroyed.
    EXPECT_EQ(world->GetCameraVisNode(), &node->visibility);
    SendByte(node, msg::zrTriggerReset);
    EXPECT_FALSE(node->IsRunning());
    EXPECT_EQ(tg.game->GetCutSceneCameraId(), 0);
    EXPECT_EQ(world->GetCameraVisNode(), nullptr);
    // Twice the length of the move, to show that a reset node neither goes on nor fires late.
    Update(node, 10.0f);
    EXPECT_TRUE(journal.empty());

    // A node without visible sets clears the renderer's record; deleting the running node gives up
    // both.
    zrCreateCamera* other = AddCamera();
    Trigger(node);
    Trigger(other);
    EXPECT_EQ(world->GetCameraVisNode(), nullptr);
    Trigger(node);
    // The node is destroyed in the middle of its move, when the game still holds its id and the
    // world its record.
    registry.Destroy(node);
    EXPECT_EQ(tg.game->GetCutSceneCameraId(), 0);
    EXPECT_EQ(world->GetCameraVisNode(), nullptr);
    // Completion gives it up as well.
    other->visibility.entries.resize(1);
    other->blendTime[0] = other->blendTime[1] = other->blendTime[2] = 1.0f;
    Trigger(other);
    EXPECT_EQ(world->GetCameraVisNode(), &other->visibility);
    Update(other, 1.0f);
    EXPECT_EQ(world->GetCameraVisNode(), nullptr);
}

TEST_F(CameraNodeTest, ADisabledNodeIgnoresItsTriggerAndAnswersItsStartPose) {
    zrCreateCamera* node = AddCamera();
    node->startPosition = Vector3(1, 2, 3);
    SendByte(node, msg::zrTriggerDisable);
    Trigger(node);
    EXPECT_FALSE(node->IsRunning());
    EXPECT_EQ(tg.game->GetCutSceneCameraId(), 0);
    TriggerOrientation o;
    // The query returns 1 for an orientation found. Being disabled stops the trigger only, not
    // this answer.
    ASSERT_EQ(QueryTriggerOrientation(&registry, node->GetId(), &o, 0), 1);
    ExpectNear(o.position, Vector3(1, 2, 3));
}

TEST_F(CameraNodeTest, TheEditorSeesBothPosesAndThePathBetween) {
    zrCreateCamera* node = AddCamera();
    node->startRotation = Quaternion::Identity;
    LineRecorder drawing;
    TriggerRender render;
    render.drawing = &drawing;
    node->HandleMessage(msg::zrTriggerRender.Hash(), &render, sizeof render, 0);
    // Three axes, each 10 long, for the start pose and three for the end pose, plus the line
    // joining the two positions.
    ASSERT_EQ(drawing.lines.size(), 7u);
    // The start's third row in red, second in green, first in blue.
    ExpectNear(drawing.lines[0].to, Vector3(0, 0, 10));
    EXPECT_EQ(drawing.lines[0].colour.r, 1.0f);
    ExpectNear(drawing.lines[1].to, Vector3(0, 10, 0));
    EXPECT_EQ(drawing.lines[1].colour.g, 1.0f);
    ExpectNear(drawing.lines[2].to, Vector3(10, 0, 0));
    EXPECT_EQ(drawing.lines[2].colour.b, 1.0f);
    ExpectNear(drawing.lines[6].from, Vector3());
    ExpectNear(drawing.lines[6].to, node->endPosition);
    EXPECT_EQ(drawing.lines[6].colour.r + drawing.lines[6].colour.g + drawing.lines[6].colour.b, 3.0f);
}

// A camera node's record at a version; the visibility record as given (after field 17).
std::vector<uint8_t> CameraDump(int32_t version, const std::function<void(DumpWriter&)>& visibility) {
    // Fields are read back by order alone, so this must match the node's reader: a reference, the
    // mode, then 19 floats for the start position, rotation and field of view, the same for the
    // end, and the three blend times. The smooth-start flags follow, then the smooth-end flags
    // from version 35 on, the visibility record and the base block.
    return RawDump("zrCreateCamera", version, [=](DumpWriter& w) {
        w.WriteReference(0);
        w.WriteInt(9);
        for (float f : {1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.1f, 4.0f, 5.0f, 6.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.9f,
                        2.0f, 3.0f, 4.0f})
            w.WriteFloat(f);
        for (int32_t f : {1, 0, 1})
            w.WriteInt(f);
        if (version >= 35)
            for (int32_t f : {0, 1, 0})
                w.WriteInt(f);
        if (visibility) visibility(w);
        WriteEmptyBaseBlock(w);
    });
}

TEST_F(CameraNodeTest, DumpVersionsAndTheVisibilityRecord) {
    // Version 34: the smooth-end flags are the smooth-start flags; no visibility record.
    auto* v34 = ReadOne<zrCreateCamera>(registry, CameraDump(34, nullptr));
    ASSERT_NE(v34, nullptr);
    EXPECT_EQ(v34->cameraMode, 9);
    ExpectNear(v34->endPosition, Vector3(4, 5, 6));
    EXPECT_FLOAT_EQ(v34->blendTime[2], 4.0f);
    EXPECT_EQ(std::vector<int32_t>(v34->smoothEnd, v34->smoothEnd + 3), (std::vector<int32_t>{1, 0, 1}));

    // The entity a visibility record names.
    auto* seen = Add(new zrDummyTrigger);
    const int32_t seenId = seen->GetId();
    // Version 38: the record's old reading (an entity list per entry), no count.
    auto* v38 = ReadOne<zrCreateCamera>(registry, CameraDump(38, [seenId](DumpWriter& w) {
                                            w.WriteInt(1);  // entries
                                            w.WriteInt(0);  // RefID
                                            w.WriteInt(1);  // objects
                                            w.WriteInt(seenId);
                                        }));
    ASSERT_NE(v38, nullptr);
    EXPECT_EQ(std::vector<int32_t>(v38->smoothEnd, v38->smoothEnd + 3), (std::vector<int32_t>{0, 1, 0}));
    ASSERT_EQ(v38->visibility.entries.size(), 1u);
    ASSERT_EQ(v38->visibility.entries[0].objects.size(), 1u);
    EXPECT_EQ(v38->visibility.entries[0].objects[0], seen);
    EXPECT_EQ(v38->visibilityCount, 0);

    // Version 43: the count, then the current reading (entities, nodes, traffic nodes).
    auto current = [](int32_t id) {
        // The id is captured by value, because the returned writer is called after the outer
        // lambda has ended.
        return [id](DumpWriter& w) {
            w.WriteInt(77);  // count
            w.WriteInt(1);
            w.WriteInt(0);
            w.WriteInt(1);
            w.WriteInt(id);
            w.WriteInt(0);  // vis nodes
            w.WriteInt(0);  // traffic nodes
        };
    };
    auto* v43 = ReadOne<zrCreateCamera>(registry, CameraDump(43, current(seenId)));
    ASSERT_NE(v43, nullptr);
    EXPECT_EQ(v43->visibilityCount, 77);
    ASSERT_EQ(v43->visibility.entries.size(), 1u);
    EXPECT_EQ(v43->visibility.entries[0].objects[0], seen);
    // A record naming what is not there is dropped whole; the node still loads.
    auto* missing = ReadOne<zrCreateCamera>(registry, CameraDump(43, current(0x7000)));
    ASSERT_NE(missing, nullptr);
    EXPECT_TRUE(missing->visibility.entries.empty());
    ExpectNear(missing->endPosition, Vector3(4, 5, 6));

    // Saved (version 50) and read again, field for field.
    v43->targetNode = seenId;
    CountingEntityRegistry other;
    // The entity gets its id from the other registry, so the target node is only checked for not
    // being 0.
    auto* back = ReadOne<zrCreateCamera>(other, DumpOf(registry, {v43->GetId()}));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->cameraMode, 9);
    EXPECT_NE(back->targetNode, 0);
    EXPECT_EQ(back->visibilityCount, 77);
    EXPECT_FLOAT_EQ(back->endFov, 0.9f);
    EXPECT_EQ(std::vector<int32_t>(back->smoothStart, back->smoothStart + 3), (std::vector<int32_t>{1, 0, 1}));
    DestroyAll(other);
    // A node without a record comes back byte for byte.
    CountingEntityRegistry fresh;
    auto* plain = new zrCreateCamera;
    fresh.AddToSceneNewId(plain);
    // A value other than the default, so the comparison also covers a field that was changed.
    plain->blendTime[1] = 2.5f;
    ExpectSameAfterReadAndSave(DumpOf(fresh, {plain->GetId()}));
}

}  // namespace
}  // namespace zr::test
