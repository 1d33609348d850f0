// The volume demo in a running program without devices: the human car, driven with the player's keys
// through the volume on the bottom straight, shows the enter event's text once per entry and fires
// the leave event once per exit, out and in again; the enter event stands for the human car. And
// the placement keys of a debugging game while the mission editor is active: Backspace places the
// selected nodes on the ground where the camera looks, facing its heading, End at the camera facing
// where it looks, Insert marks the end pose; only the selection's own registry is told.
#include <gtest/gtest.h>

#include <cmath>

#include "core/math/camera/camera.h"
#include "game/mission_editor_link.h"
#include "mission/nodes/mission_services.h"
#include "mission/nodes/volume_nodes.h"
#include "tests/mission/nodes/mission_fixtures.h"
#include "tests/mission/race/race_program.h"
#include "tests/vehicles/car/car_fixtures.h"

namespace zr::test {
namespace {

// The race's game object as far as the text node needs it: the messages shown.
class MessageLog : public MissionGameObject {
public:
    void ShowMessage(int32_t textNumber, int32_t slot) override { shown.push_back(textNumber); }
    bool GetNewestMessage(WString*) override { return false; }
    Vector2 WorldToMiniMap(const Vector3&) override { return Vector2(); }
    std::vector<int32_t> shown;
};

class MessageServices : public SessionMissionServices {
public:
    MissionGameObject* GetGameObject(GameMLP*) override { return &messages; }
    MessageLog messages;
};

class VolumeDemoProgramTest : public ::testing::Test {
protected:
    VolumeDemoProgramTest() {
        CopyRunData(dir.Path());
        SetControlBindings(&keys);
    }
    ~VolumeDemoProgramTest() override {
        SetControlBindings(nullptr);
        SetMissionServices(nullptr);
    }

    TempDir dir;
    TestBindings keys;
    LogCapture log{3};
    MessageServices services;
};

TEST_F(VolumeDemoProgramTest, DrivingThroughTheVolumeFiresTheEnterAndLeaveEventsEachTime) {
    RaceProgram program(dir.Path());
    SetMissionServices(&services);
    program.Run("CREATESPGAME VolumeDemo");
    zrCar* car = nullptr;
    for (int32_t i = 0; i < 500 && !car; ++i) {
        program.Frame();
        if (program.Game())
            for (zrCar* c : program.All<zrCar>()) car = c;
    }
    ASSERT_NE(car, nullptr) << ::testing::PrintToString(log.Lines());
    EXPECT_FALSE(log.Contains("Unknown ClassID"));
    zrEnterEvent* enter = program.First<zrEnterEvent>();
    zrLeaveEvent* leave = program.First<zrLeaveEvent>();
    zrVolumeTrigger* volume = program.First<zrVolumeTrigger>();
    ASSERT_NE(enter, nullptr);
    ASSERT_NE(leave, nullptr);
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->radius, 300.0f);
    // The leave event's firing is seen by one more target of its own.
    Journal journal;
    auto* left = new Recorder("left", &journal);
    program.Game()->GetRegistry()->AddToSceneNewId(left);
    leave->targets.push_back(left->GetId());
    auto inside = [&] { return (car->GetPosition() - volume->position).Length() < volume->radius; };
    ASSERT_FALSE(inside());

    // Forward through the sphere and out of it.
    keys.values[u"ForwardKey"] = 1.0f;
    int32_t frames = 0;
    for (; frames < 20 * 50 && journal.empty(); ++frames)
        program.Frame();
    ASSERT_EQ(journal.size(), 1u) << "the car is at " << car->GetPosition().x;
    EXPECT_EQ(services.messages.shown, std::vector<int32_t>{130});
    EXPECT_FALSE(inside());
    EXPECT_GT(car->GetPosition().x, 0.0f);
    // The enter event stands for the human car.
    EXPECT_EQ(AskNode(program.Game()->GetRegistry(), enter->GetId()), TriggerTargets{static_cast<int32_t>(car->GetId())});

    // Back in reverse: in again and out the other side.
    keys.values[u"ForwardKey"] = 0.0f;
    keys.values[u"ReverseKey"] = 1.0f;
    for (frames = 0; frames < 40 * 50 && journal.size() < 2; ++frames)
        program.Frame();
    ASSERT_EQ(journal.size(), 2u) << "the car is at " << car->GetPosition().x;
    EXPECT_EQ(services.messages.shown, (std::vector<int32_t>{130, 130}));
    EXPECT_LT(car->GetPosition().x, 0.0f);
    EXPECT_EQ(journal[1], "left trigger " + std::to_string(leave->GetId()));
    // Nothing more while it stays out.
    for (int32_t i = 0; i < 50; ++i)
        program.Frame();
    EXPECT_EQ(services.messages.shown.size(), 2u);
}

// ---- placement keys -------------------------------------------------------------------------------

// A node that notes every placement it is sent.
class PlacedNode : public Entity {
    ZR_ENTITY_ROOT_CLASS(PlacedNode)
public:
    PlacedNode() { ZR_HANDLE_MESSAGE(msg::zrTriggerSendOrientation, OnPlacement); }
    void OnPlacement(void* payload, int32_t size) {
        ASSERT_EQ(size, static_cast<int32_t>(sizeof(TriggerPlacement)));
        placements.push_back(*static_cast<TriggerPlacement*>(payload));
    }
    std::vector<TriggerPlacement> placements;
};

class PlacementKeysTest : public VolumeDemoProgramTest {
protected:
    PlacementKeysTest() { ResetMissionEditorLink(); }
    ~PlacementKeysTest() override { ResetMissionEditorLink(); }
    // Holds the key for two frames (the second frame's input sees it down), then lets it go.
    void Hold(RaceProgram& program, int32_t key, int32_t frames = 2) {
        program.input.Press(key);
        for (int32_t i = 0; i < frames; ++i)
            program.Frame();
        program.input.Release(key);
        program.Frame();
        program.Frame();
    }
    static constexpr int32_t kBackspace = 14, kEnd = 207, kInsert = 210;
};

TEST_F(PlacementKeysTest, BackspaceAndEndPlaceTheSelectionOfItsOwnRegistryOnly) {
    RaceProgram program(dir.Path());
    program.settings.debug = true;
    program.Run("CREATESPGAME VolumeDemo");
    for (int32_t i = 0; i < 100; ++i)
        program.Frame();
    ASSERT_NE(program.Game(), nullptr);
    GameMLP& game = *program.Game();

    // Two documents' registries: the selection lives in the first, the mouse crossed the second.
    CountingEntityRegistry selected, other;
    auto* a = new PlacedNode;
    auto* b = new PlacedNode;
    auto* elsewhere = new PlacedNode;
    selected.AddToSceneNewId(a);
    selected.AddToSceneNewId(b);
    other.AddToSceneNewId(elsewhere);
    PublishMissionEditorSelection({a->GetId(), b->GetId(), 4711}, &selected);
    SetMissionEditorRegistry(&other);

    // The editor not started: nothing.
    Hold(program, kBackspace);
    EXPECT_TRUE(a->placements.empty());
    // MISSIONEDITOR typed (this program opens no editor window): placement from here on.
    RunMissionEditorCommand(nullptr);

    Hold(program, kBackspace);
    ASSERT_FALSE(a->placements.empty());
    ASSERT_EQ(a->placements.size(), b->placements.size());
    EXPECT_TRUE(elsewhere->placements.empty());
    zrCamera* camera = game.GetCamera();
    ASSERT_NE(camera, nullptr);
    const TriggerPlacement hit = a->placements.back();
    // Upright, facing the camera's heading.
    EXPECT_NEAR(std::fabs(Quaternion::Dot(hit.rotation, UprightHeading(CameraPose(*camera)))), 1.0f, 1e-4f);
    EXPECT_NEAR(Matrix4::Rotation(hit.rotation).Row(1).y, 1.0f, 1e-4f);
    EXPECT_EQ(hit.endPose, 0);
    // The point lies straight ahead of the camera, on the ground of the track.
    const Matrix4 view = zrCamera::BuildViewMatrix(camera->GetPosition(), camera->GetRotation(), Vector3(1, 1, 1));
    const Vector3 seen = Vector3::TransformPoint(hit.position, view);
    EXPECT_GT(seen.z, 1.0f);
    EXPECT_NEAR(seen.x / seen.z, 0.0f, 1e-3f);
    EXPECT_NEAR(seen.y / seen.z, 0.0f, 1e-3f);
    EXPECT_NEAR(hit.position.y, 0.0f, 1.0f);

    // End: the camera's place and pose (facing where it looks); with Insert held the end-pose flag.
    a->placements.clear();
    program.input.Press(kInsert);
    Hold(program, kEnd);
    program.input.Release(kInsert);
    ASSERT_FALSE(a->placements.empty());
    const TriggerPlacement at = a->placements.back();
    EXPECT_EQ(at.endPose, 1);
    camera = game.GetCamera();
    EXPECT_LT((at.position - camera->GetPosition()).Length(), 1e-3f);
    EXPECT_NEAR(std::fabs(Quaternion::Dot(at.rotation, camera->GetRotation().Conjugate())), 1.0f, 1e-4f);
    const Vector3 facing = Matrix4::Rotation(at.rotation).Row(2) * -1.0f;
    const Vector3 looking =
        zrCamera::BuildViewMatrix(camera->GetPosition(), camera->GetRotation(), Vector3(1, 1, 1)).Column(2);
    EXPECT_NEAR(Vector3::Dot(facing, looking.Normalized()), 1.0f, 1e-3f);
    EXPECT_TRUE(elsewhere->placements.empty());

    // Outside a debugging run the keys place nothing.
    a->placements.clear();
    program.settings.debug = false;
    Hold(program, kEnd);
    EXPECT_TRUE(a->placements.empty());
    program.settings.debug = true;
    // A selection that is gone: nothing is sent.
    ForgetMissionEditorSelection(&selected);
    Hold(program, kEnd);
    EXPECT_TRUE(a->placements.empty());
}

}  // namespace
}  // namespace zr::test
