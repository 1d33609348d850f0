// The game camera: chase easing, rigid cameras, look-back, the camera's own records, the free
// camera and obstacles, and the sound's listener it carries.
#include <gtest/gtest.h>

#include "core/math/matrix.h"
#include "core/objects/registry.h"
#include "devices/audio/audio_device.h"
#include "game/camera/entity_camera.h"

namespace zr::test {
namespace {

// A target at a position with one record for every mode.
class CameraTarget : public Entity {
    ZR_ENTITY_ROOT_CLASS(CameraTarget)
public:
    CameraTarget() {
        ZR_HANDLE_MESSAGE(msg::zrCamOrientation, OnWhere);
        ZR_HANDLE_MESSAGE(msg::zrCamMode, OnMode);
    }
    void OnWhere(void* p) {
        auto* w = static_cast<zrCamOrientation*>(p);
        w->position = position;
        w->velocity = velocity;
    }
    void OnMode(void* p) {
        auto* m = static_cast<zrCamMode*>(p);
        Entity* asker = m->asker;
        const int32_t mode = m->mode;
        *m = record;
        m->asker = asker;
        m->mode = mode;
        ++asked;
    }
    Vector3 position;
    Vector3 velocity;
    zrCamMode record;
    int asked = 0;
};

// A car-like target that asks for the look-at mode while it is being put back on the road.
class RespawningTarget : public CameraTarget {
    ZR_ENTITY_CLASS(RespawningTarget, CameraTarget)
public:
    RespawningTarget() {
        using ZrThisClass = RespawningTarget;
        ZR_HANDLE_MESSAGE(msg::zrCamModeOverride, OnOverride);
    }
    void OnOverride(void* p) {
        if (respawning) *static_cast<int32_t*>(p) = kCamModeLookAtTarget;
    }
    bool respawning = false;
};

class EntityCameraTest : public ::testing::Test {
protected:
    EntityCameraTest() {
        target = new CameraTarget;
        registry.AddToSceneNewId(target);
        camera.SetTargetRegistry(&registry);
        camera.target = target->GetId();
        target->record.offset = Vector3(0.0f, 2.0f, -10.0f);
        target->record.fov = 1.0f;
    }
    void Step(float dt = 1.0f / 75.0f) { camera.OnFinalUpdate(&dt, sizeof dt); }

    CountingEntityRegistry registry;
    CameraTarget* target = nullptr;
    zrEntityCamera camera{nullptr};
};

TEST_F(EntityCameraTest, TheChaseCameraCoversTwoFifteenthsOfTheWayEachStep) {
    camera.SnapToTarget();
    EXPECT_NEAR(camera.GetPosition().z, -10.0f, 1e-5f);
    EXPECT_NEAR(camera.GetFov(), 1.0f, 1e-6f);
    target->position = Vector3(0.0f, 0.0f, 30.0f);
    Step();
    // 30 units to go: 2/15 of them.
    EXPECT_NEAR(camera.GetPosition().z, -10.0f + 30.0f * 2.0f / 15.0f, 1e-4f);
    Step();
    EXPECT_NEAR(camera.GetPosition().z, -10.0f + 30.0f * (1.0f - (13.0f / 15.0f) * (13.0f / 15.0f)), 1e-3f);
}

TEST_F(EntityCameraTest, AttachedCamerasSitOnTheTargetAndLookBackMirrors) {
    target->record.attached = 1;
    target->record.viewCar = 1;
    target->position = Vector3(5.0f, 0.0f, 0.0f);
    Step();
    EXPECT_NEAR(camera.GetPosition().x, 5.0f, 1e-5f);
    EXPECT_NEAR(camera.GetPosition().z, -10.0f, 1e-5f);
    EXPECT_EQ(camera.viewCar, 1);
    camera.lookBack = 1;
    Step();
    EXPECT_NEAR(camera.GetPosition().z, 10.0f, 1e-5f);
}

TEST_F(EntityCameraTest, OwnRecordsFreeCameraAndLookAtModes) {
    camera.mode = kCamModeOwnRecordA;
    camera.ownRecord.attached = 1;
    camera.ownRecord.offset = Vector3(0.0f, 7.0f, 0.0f);
    Step();
    EXPECT_EQ(target->asked, 0);
    EXPECT_NEAR(camera.GetPosition().y, 7.0f, 1e-5f);

    camera.mode = kCamModeFree;
    camera.freePosition = Vector3(1.0f, 2.0f, 3.0f);
    Step();
    EXPECT_EQ(camera.GetPosition(), Vector3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(camera.viewCar, 1);

    // Leaving the free camera, the free position follows the camera again.
    camera.mode = kCamModeLookAtTarget;
    Step();
    EXPECT_EQ(camera.freePosition, camera.GetPosition());
}

TEST_F(EntityCameraTest, WithoutATargetNothingMovesAndObstaclesPullTheCameraIn) {
    camera.target = 0;
    camera.SetPosition(Vector3(4.0f, 4.0f, 4.0f));
    Step();
    EXPECT_EQ(camera.GetPosition(), Vector3(4.0f, 4.0f, 4.0f));

    camera.target = target->GetId();
    camera.SnapToTarget();
    // The look-at point is the target (no look offset); an obstacle 6 units from it.
    camera.OnContact(Vector3(0.0f, 0.0f, -6.0f) * 1.0f);
    const Vector3 p = camera.GetPosition();
    EXPECT_NEAR((p - camera.GetLookOrigin()).Length(), 1.0f, 1e-4f);
    // An obstacle beyond the camera changes nothing.
    camera.OnContact(Vector3(0.0f, 0.0f, -50.0f));
    EXPECT_EQ(camera.GetPosition(), p);
    // An obstacle nearer the ray's origin than the margin leaves the camera at the origin, on its
    // own side: it was put 5 units in front of the obstacle, past the target, facing away from it.
    camera.SnapToTarget();
    camera.OnContact(Vector3(0.0f, 0.0f, -2.0f));
    EXPECT_NEAR((camera.GetPosition() - camera.GetLookOrigin()).Length(), 0.0f, 1e-4f);
}

// The collision ray starts above the target at the look-at point's height, not at the look-at
// point, which may lie ahead of the target (a car's lies 25 units before its nose).
TEST_F(EntityCameraTest, TheCollisionRayStartsAboveTheTargetAtTheLookHeight) {
    target->record.lookOffset = Vector3(0.0f, 8.0f, 25.0f);
    target->position = Vector3(3.0f, 1.0f, 4.0f);
    camera.SnapToTarget();
    EXPECT_NEAR((camera.GetLookOrigin() - Vector3(3.0f, 9.0f, 4.0f)).Length(), 0.0f, 1e-4f);
    for (int i = 0; i < 10; ++i)
        Step();
    EXPECT_NEAR((camera.GetLookOrigin() - Vector3(3.0f, 9.0f, 4.0f)).Length(), 0.0f, 1e-4f);
}

// The listener hears from where the camera stands, facing where it looks: a point to the camera's
// right lies to the listener's right (positive x in its frame, as the mixer pans), a point ahead
// in front; its velocity is (previous position - new position) / dt.
TEST_F(EntityCameraTest, TheCameraCarriesTheListenerWhereItLooks) {
    Listener listener;
    const float dt = 0.04f;
    const struct Case {
        const char* what;
        Vector3 offset;  // of the camera from the target, which it looks at
    } cases[] = {
        {"looking along +z", Vector3(0.0f, 0.0f, -10.0f)},
        {"looking along -z", Vector3(0.0f, 0.0f, 10.0f)},
        {"looking along +x", Vector3(-10.0f, 0.0f, 0.0f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        target->record.offset = c.offset;
        target->position = Vector3(3.0f, 0.0f, 3.0f);
        camera.SnapToTarget();
        camera.CarryListener(&listener, 0.0f);
        const Vector3 before = listener.GetPosition();
        EXPECT_EQ(before, camera.GetPosition());
        target->position = Vector3(3.0f, 0.0f, 4.0f);
        camera.SnapToTarget();
        camera.CarryListener(&listener, dt);
        EXPECT_EQ(listener.GetPosition(), camera.GetPosition());
        const Vector3 v = listener.GetVelocity();
        EXPECT_NEAR(v.z, (before.z - camera.GetPosition().z) / dt, 1e-3f);
        // Ahead: the way from the camera to the target; right: ahead turned a quarter clockwise
        // seen from above (x right, z ahead with y up).
        const Vector3 ahead = (target->position - camera.GetPosition()).Normalized();
        const Vector3 right(ahead.z, 0.0f, -ahead.x);
        const RotationRows rows = listener.GetOrientation();
        const Vector3 localRight = Vector3::TransformNormal(right, rows);
        const Vector3 localAhead = Vector3::TransformNormal(ahead, rows);
        EXPECT_NEAR(localRight.x, 1.0f, 1e-4f);
        EXPECT_NEAR(localAhead.z, 1.0f, 1e-4f);
    }
    // A zero step keeps the velocity it had.
    const Vector3 v = listener.GetVelocity();
    camera.CarryListener(&listener, 0.0f);
    EXPECT_EQ(listener.GetVelocity(), v);
    camera.CarryListener(nullptr, dt);  // no listener: nothing happens
}

// The target's override of the mode (a respawning car is looked at from where the camera stands)
// lasts while the target asks for it: afterwards the camera chases the car in the player's mode.
TEST_F(EntityCameraTest, TheTargetsOverrideLastsOnlyWhileTheTargetAsksForIt) {
    auto* car = new RespawningTarget;
    registry.AddToSceneNewId(car);
    car->record = target->record;
    camera.target = car->GetId();
    camera.mode = 2;
    camera.SnapToTarget();
    car->respawning = true;
    car->position = Vector3(0.0f, 0.0f, 500.0f);
    Step();
    EXPECT_EQ(camera.GetPlacedMode(), kCamModeLookAtTarget);
    EXPECT_EQ(camera.mode, 2) << "the player's mode stays";
    car->respawning = false;
    for (int i = 0; i < 150; ++i) Step();
    EXPECT_EQ(camera.GetPlacedMode(), 2);
    // The chase camera caught up with the car (the record's offset behind it).
    EXPECT_NEAR(camera.GetPosition().z, 490.0f, 1.0f);
}

}  // namespace
}  // namespace zr::test
