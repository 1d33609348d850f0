// The car's camera answers (swing, modes by speed, wrecked mode, editing) and its drawing
// matrices and visibility answer to cameras that sit inside it.
#include <cmath>

#include "vehicles/cam_mode.h"
#include "tests/vehicles/car/car_effects_fixtures.h"

namespace zr::test {
namespace {

// The angle of the rotation that takes a to b.
float AngleBetween(const Quaternion& a, const Quaternion& b) {
    Vector3 axis;
    float angle = 0.0f;
    // Multiplying by the conjugate undoes a and leaves the rotation still needed to reach b, so
    // equal inputs give an angle near 0.
    QuaternionToAxisAngle(a.Conjugate() * b, &axis, &angle);
    // The same rotation can be written with both axis and angle negated, so the sign is dropped.
    return std::fabs(angle);
}

// The record is both request and answer: the car fills it in place during HandleMessage, so it can
// be returned at once.
zrCamOrientation AskOrientation(zrCar* car) {
    zrCamOrientation o;
    car->HandleMessage(msg::zrCamOrientation.Hash(), &o, sizeof(o), 0);
    return o;
}

// Compares element by element with an absolute tolerance, so rotation terms and the translation
// are held to the same 1e-4.
void ExpectMatrixNear(const Matrix4& a, const Matrix4& b) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], 1e-4f) << "row " << r << " column " << c;
}

// A camera that follows an entity, with or without its body in view.
class FollowingCamera : public zrCamera, public FollowingView {
public:
    // Both answers come straight from the public fields, so a test can change what is followed
    // between two questions without building a new camera.
    int32_t GetFollowedId() const override { return followed; }
    bool ShowsFollowedBody() const override { return shows; }
    int32_t followed = 0;
    bool shows = false;
};

TEST_F(CarEffectsFixture, TheCameraSwingsOnlyWithTheHandbrake) {
    zrCar* car = MakeEffectsCar();
    car->steerAngle = 0.5f;
    car->handbrakeLevel = 0.0f;
    // The reference for the later comparisons: the wheel is turned to 0.5 but the handbrake is
    // off. Setting the steering to 0 must then leave the heading unchanged.
    const zrCamOrientation still = AskOrientation(car);
    car->steerAngle = 0.0f;
    EXPECT_NEAR(AngleBetween(still.heading, AskOrientation(car).heading), 0.0f, 1e-5f);
    car->steerAngle = 0.5f;
    car->handbrakeLevel = 1.0f;
    const zrCamOrientation swung = AskOrientation(car);
    // At full handbrake the heading swings by the whole steering angle, 0.5.
    EXPECT_NEAR(AngleBetween(still.heading, swung.heading), 0.5f, 1e-4f);
    car->handbrakeLevel = 0.5f;
    // Half the handbrake gives an eighth of the swing, not half: 0.5 x 0.5 x 0.5 x 0.5 = 0.0625,
    // as a cube of the level does. A linear rule would give 0.25.
    EXPECT_NEAR(AngleBetween(still.heading, AskOrientation(car).heading), 0.0625f, 1e-4f);
}

TEST_F(CarEffectsFixture, TheCameraFollowsTheBodyAndItsSmoothedVelocity) {
    zrCar* car = MakeEffectsCar();
    car->smoothedLocalVelocity = Vector3(0.0f, 0.0f, -100.0f);
    const zrCamOrientation o = AskOrientation(car);
    EXPECT_EQ(o.position, car->GetPosition());
    EXPECT_EQ(o.rotation, car->GetRotation());
    EXPECT_NEAR(o.velocity.z, -100.0f, 1e-3f);
    // The chase offsets of the camera files put the camera behind the car (+z for a car facing -z)
    // and the look point ahead of it.
    EXPECT_GT(o.heading.Rotate(Vector3(0.0f, 3.0f, -9.0f)).z, 8.0f);
    // The record's z is positive ahead of the car while the car faces -z, so the heading has to
    // flip it: 4 ahead must come out below -3. The next check keeps a height of 3 at 3, so the
    // heading may turn about the vertical but not tilt.
    EXPECT_LT(o.heading.Rotate(Vector3(0.0f, 1.5f, 4.0f)).z, -3.0f);
    EXPECT_NEAR(o.heading.Rotate(Vector3(0.0f, 3.0f, 0.0f)).y, 3.0f, 1e-4f);
}

TEST_F(CarEffectsFixture, CameraModesBlendTheirFieldOfViewBySpeed) {
    // A reference into the description, whose speeds change after the car is made. The answers
    // must follow, so the car has to read this record at each question and not keep an early copy.
    zrCamMode& m = description.cameraModes[1];
    m.fov = 1.0f;
    m.fov2 = 2.0f;
    m.offset = Vector3(0.0f, 4.0f, -10.0f);
    struct Case {
        float speed1, speed2, speed, fov;
    };
    // The blend runs from fov to fov2 as the speed goes from speed1 to speed2, held at both ends.
    // For 0..60 at 30 the share is 30 / 60 = 0.5 and the result 1 + 0.5 x (2 - 1) = 1.5. Equal
    // speeds leave no range to divide by and must give fov.
    const Case cases[] = {
        {0.0f, 0.0f, 30.0f, 1.0f},    // no range: the first value stays
        {0.0f, 60.0f, 30.0f, 1.5f},   // halfway
        {0.0f, 60.0f, 120.0f, 2.0f},  // beyond the range
        {20.0f, 60.0f, 10.0f, 1.0f},  // below it
    };
    zrCar* car = MakeEffectsCar();
    for (const Case& c : cases) {
        m.speed1 = c.speed1;
        m.speed2 = c.speed2;
        car->GetBody().SetLinearVelocity(Vector3(0.0f, 0.0f, -c.speed));
        zrCamMode asked;
        // The mode picks the entry to read and must still be there in the answer, next to the
        // values filled in.
        asked.mode = 1;
        car->HandleMessage(msg::zrCamMode.Hash(), &asked, sizeof(asked), 0);
        EXPECT_NEAR(asked.fov, c.fov, 1e-5f) << c.speed1 << ".." << c.speed2 << " at " << c.speed;
        EXPECT_EQ(asked.mode, 1);
        EXPECT_EQ(asked.offset, m.offset);
    }
    // A mode outside the eight leaves the record as it was.
    zrCamMode outside;
    // Valid modes are 0 to 7, so 8 is the first one past the end. The 0.25 differs from both
    // fields of view above, so an overwritten record would show.
    outside.mode = 8;
    outside.fov = 0.25f;
    car->HandleMessage(msg::zrCamMode.Hash(), &outside, sizeof(outside), 0);
    EXPECT_EQ(outside.fov, 0.25f);
}

TEST_F(CarEffectsFixture, AWreckedOrRespawningCarAsksForMode9UnlessInACutScene) {
    zrCar* car = MakeEffectsCar();
    // The mode is taken by value and overwritten in place by the car, so each question starts from
    // its own number and an untouched mode comes back as it was sent.
    auto ask = [&](int32_t mode) {
        car->HandleMessage(msg::zrCamModeOverride.Hash(), &mode, sizeof(mode), 0);
        return mode;
    };
    EXPECT_EQ(ask(0), 0);
    car->hitPoints = 0.0f;
    EXPECT_EQ(ask(0), 9);
    // 13 is the cutscene's mode and outranks the wreck, so it must come back unchanged.
    EXPECT_EQ(ask(13), 13);
    // Hit points are restored first, so that the 9 below can come from respawning alone.
    car->hitPoints = car->maxHitPoints;
    car->respawning = 1;
    EXPECT_EQ(ask(2), 9);
    EXPECT_EQ(ask(13), 13);
}

TEST_F(CarEffectsFixture, TheCameraEditorGetsTheDescriptionsRecord) {
    zrCar* car = MakeEffectsCar();
    zrCamEdit edit;
    edit.index = 3;
    car->HandleMessage(msg::zrCamEdit.Hash(), &edit, sizeof(edit), 0);
    // The address is compared, not the contents: the editor has to get the description's own
    // entry, so that its changes reach the description.
    EXPECT_EQ(edit.record, &description.cameraModes[3]);
    // The same record is asked again and still points at entry 3, so the handler must clear the
    // pointer for a bad index, not just return.
    edit.index = -1;
    car->HandleMessage(msg::zrCamEdit.Hash(), &edit, sizeof(edit), 0);
    EXPECT_EQ(edit.record, nullptr);
}

TEST_F(CarFixture, TheDemoCarsReadTheirChaseAndHoodCameras) {
    const CarDescription* swift = DemoCar(u"Swift");
    ASSERT_NE(swift, nullptr);
    EXPECT_EQ(swift->cameraModes[0].attached, 0);
    EXPECT_EQ(swift->cameraModes[0].viewCar, 1);
    // Behind and above the body (the model reaches 20 units back and 9 up): outside it.
    EXPECT_FLOAT_EQ(swift->cameraModes[0].offset.z, -62.0f);
    EXPECT_GT(swift->cameraModes[0].offset.y, 9.0f);
    EXPECT_EQ(swift->cameraModes[1].attached, 1);
    EXPECT_EQ(swift->cameraModes[1].viewCar, 0);
}

// ---- matrices ----------------------------------------------------------------------------------------

TEST_F(CarEffectsFixture, TheBodyMatrixTiltsByPitchThenRoll) {
    zrCar* car = MakeEffectsCar();
    // The car is turned away from the axes so that a tilt multiplied on the wrong side of the
    // chassis matrix gives a different result.
    car->GetBody().SetOrientation(Quaternion::FromAxisAngle(Vector3::UnitY, 0.7f));
    car->bodyPitch = 0.04f;
    car->bodyRoll = -0.03f;
    Matrix4 plain;
    car->GetChassisBox().GetWorldMatrix(&plain);
    ExpectMatrixNear(car->GetBodyMatrix(false), plain);
    // Products run from the part outwards, with the parent on the right. A point is therefore
    // turned by the roll about z, then by the pitch about x, and last placed in the world.
    // Swapping the factors changes the matrix.
    ExpectMatrixNear(car->GetBodyMatrix(true), Matrix4::AxisRotation(Vector3::UnitZ, -0.03f) *
                                                   Matrix4::AxisRotation(Vector3::UnitX, 0.04f) * plain);
}

TEST_F(CarEffectsFixture, WheelsStayLevelInsideTheTiltedBody) {
    zrCar* car = MakeEffectsCar();
    car->GetBody().SetOrientation(Quaternion::FromAxisAngle(Vector3::UnitY, 0.3f));
    car->bodyPitch = 0.05f;
    car->bodyRoll = 0.02f;
    const Matrix4 body = car->GetBodyMatrix(true);
    const Matrix4 plain = car->GetBodyMatrix(false);
    for (int32_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        const zrCar::Wheel& w = car->GetWheel(i);
        // Spin and steering taken out, the wheel sits where the untilted body puts it.
        const Matrix4 placed = car->GetWheelMatrix(i, body, true) * body;
        const Matrix4 expected = Matrix4::AxisRotation(Vector3::UnitX, w.spinAngle) *
                                 (i < 2 ? Matrix4::AxisRotation(Vector3::UnitY, 0.0f) : Matrix4::Identity) *
                                 Matrix4::Translation(w.position + Vector3(0.0f, w.suspensionOffset, 0.0f)) *
                                 plain;
        ExpectMatrixNear(placed, expected);
    }
}

TEST_F(CarEffectsFixture, FrontWheelsTurnBySteeringDampedBySpeedWhenTilted) {
    zrCar* car = MakeEffectsCar();
    car->wheelSteerAngle = 0.4f;
    car->steerAngle = 0.3f;
    car->steerSpeedFactor = 0.5f;
    // Worked through: 0.5 x 0.4 = 0.2 is the damped angle, and half the way from 0.4 to 0.2 gives
    // 0.3.
    const float a = 0.4f + (0.5f * 0.4f - 0.4f) * 0.5f;
    const zrCar::Wheel& w = car->GetWheel(0);
    const Matrix4 tilted = car->GetWheelMatrix(0, Matrix4::Identity, true);
    ExpectMatrixNear(tilted, Matrix4::AxisRotation(Vector3::UnitX, w.spinAngle) *
                                 Matrix4::AxisRotation(Vector3::UnitY, a) *
                                 Matrix4::Translation(w.position + Vector3(0.0f, w.suspensionOffset, 0.0f)));
    const Matrix4 parent = Matrix4::Translation(Vector3(1.0f, 2.0f, 3.0f));
    // With false the result already includes the parent, has no spin, and turns by steerAngle
    // instead of the damped wheel angle.
    ExpectMatrixNear(car->GetWheelMatrix(0, parent, false),
                     Matrix4::AxisRotation(Vector3::UnitY, 0.3f) *
                         Matrix4::Translation(w.position + Vector3(0.0f, w.suspensionOffset, 0.0f)) * parent);
    // Rear wheels do not steer.
    const zrCar::Wheel& rear = car->GetWheel(3);
    ExpectMatrixNear(
        car->GetWheelMatrix(3, parent, false),
        Matrix4::Translation(rear.position + Vector3(0.0f, rear.suspensionOffset, 0.0f)) * parent);
}

// ---- visibility -----------------------------------------------------------------------------------------

TEST_F(CarEffectsFixture, AHoodViewHidesTheCarAndAChaseViewShowsIt) {
    zrCar* car = MakeEffectsCar();
    FollowingCamera inside;
    inside.SetViewport(IntRect{0, 0, 800, 600});
    inside.SetPosition(Vector3(0.0f, 5.0f, 300.0f));
    // The matrices are built from the viewport and position, so those are set first.
    inside.UpdateMatrices();
    game.mainCamera = &inside;
    struct Case {
        int32_t followed;  // 0: nothing, 1: the car, 2: its player, 3: another entity
        bool shows;
        uint8_t visible;
    };
    // Following the car's own id or its player's id hides it alike, provided the camera does not
    // show the followed body. Following something else, or nothing, leaves it visible even with
    // shows false.
    const Case cases[] = {{1, false, 0}, {2, false, 0}, {1, true, 1}, {3, false, 1}, {0, false, 1}};
    car->SetPlayerId(4242);
    for (const Case& c : cases) {
        inside.followed = c.followed == 1   ? static_cast<int32_t>(car->GetId())
                          : c.followed == 2 ? 4242
                          : c.followed == 3 ? 77
                                            : 0;
        inside.shows = c.shows;
        EXPECT_EQ(AskVisible(car, &inside), c.visible) << c.followed << " " << c.shows;
        // The asking camera is also the game's main camera, so the car must store the same answer
        // it gives.
        EXPECT_EQ(car->visibleToMainCamera, c.visible);
    }
}

TEST_F(CarEffectsFixture, WithoutDevicesTheCarHasNoModelsLightOrSkinAndRendersNothing) {
    zrCar* car = MakeEffectsCar();
    EXPECT_TRUE(car->GetChassisModels().empty());
    EXPECT_EQ(car->GetHeadLight(), nullptr);
    EXPECT_EQ(car->GetCurrentModel(), nullptr);
    // The render message is sent although there is nothing to draw; the car must get through it
    // and through the ten steps after it.
    zrRender r(&camera, 1);
    car->HandleMessage(msg::zrRender.Hash(), &r, sizeof(r), 0);
    for (int i = 0; i < 10; ++i)
        game.Step();
}

}  // namespace
}  // namespace zr::test
