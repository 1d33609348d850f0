// The game camera: chase easing, rigid cameras, look-back, the camera's own records, the free
// camera and obstacles.
#include <gtest/gtest.h>

#include "core/objects/registry.h"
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
}

}  // namespace
}  // namespace zr::test
