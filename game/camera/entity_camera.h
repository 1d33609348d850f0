// The game camera: follows a target entity (normally the viewed car). Every fixed step it asks the
// target where it is (zrCamOrientation), lets it change the mode (zrCamModeOverride), asks it for
// the mode's record (zrCamMode) and places itself: rigidly on the target, or as a chase camera
// that predicts the target's motion and eases towards it, looking at a smoothed look-at point.
// Mode 16 is the free camera, mode 9 looks at the target from where the camera stands, modes 10 and
// 11 use the camera's own record, and mode 13 is the scripted camera: a cut-scene node places it,
// and the camera does not place itself. An obstacle between the look-at point and the camera (a contact
// handed to OnContact) pulls the camera to 5 units in front of it.
#pragma once

#include <cstdint>
#include <memory>

#include "actors/drivers/driver_services.h"
#include "core/math/camera/camera.h"
#include "core/objects/identifiers.h"
#include "vehicles/cam_mode.h"
#include "world/car_effects_sink.h"

namespace zr {

class EntityRegistry;
class GameMLP;
class Listener;
class zrViewRay;

constexpr int32_t kCamModeLookAtTarget = 9;
constexpr int32_t kCamModeOwnRecordA = 10;
constexpr int32_t kCamModeOwnRecordB = 11;
constexpr int32_t kCamModeScripted = 13;
constexpr int32_t kCamModeFree = 16;
constexpr int32_t kCamModeDebugView = 15;
// Debugging keys: X the free camera, O with R mode 15, B (held) looks back in the free camera.
constexpr int32_t kCamFreeKey = 45;
constexpr int32_t kCamDebugKeyO = 24;
constexpr int32_t kCamDebugKeyR = 19;
constexpr int32_t kCamLookBackKey = 48;
constexpr float kCameraEaseRate = 10.0f;
constexpr float kCameraPrediction = 7.0f;
constexpr float kCameraObstacleMargin = 5.0f;

// As the drivers' follow camera: a human driver that takes a car points the camera at it.
class zrEntityCamera : public zrCamera, public FollowCamera, public FollowingView {
    ZR_ENTITY_CLASS(zrEntityCamera, zrCamera)
public:
    explicit zrEntityCamera(GameMLP* game);
    ~zrEntityCamera() override;

    // ---- FollowCamera ----------------------------------------------------------------------------
    // A new target: the camera is placed on it at once.
    void SetTarget(int32_t entityId) override;
    int32_t GetMode() const override { return mode; }
    void SetMode(int32_t newMode) override { mode = newMode; }
    void SetLookBack(bool on) override { lookBack = on ? 1 : 0; }
    // Rebuilds the rotation and the free rotation from their forward directions and the world's up
    // axis (no roll).
    void RemoveRoll();
    // The target exists and answers where it is: the camera follows it.
    bool FollowsTarget() const;

    void OnFinalUpdate(void* payload, int32_t size);
    // Debugging runs, main camera: X makes it the free camera, O and R held together mode 15.
    void OnUserInput(void* payload, int32_t size);
    // In the free camera the view is the free position and rotation, turned half round about the
    // world's up axis while B is held (the stored rotation stays); else the base camera's.
    void UpdateMatrices() override;
    // A contact of the collision ray at the position: the camera comes in front of it, never past
    // the ray's origin.
    void OnContact(const Vector3& contact);
    // Places the camera on its target at once, without easing.
    void SnapToTarget();
    // The main camera carries the sound's listener: its position, its rotation turned half about
    // the vertical, and the velocity (previous position - new position) / dt.
    void CarryListener(Listener* listener, float dt);

    int32_t mode = 0;
    int32_t target = 0;
    zrCamMode ownRecord;
    uint8_t viewCar = 0;
    uint8_t lookBack = 0;
    uint8_t mainCamera = 0;
    Vector3 freePosition;
    Quaternion freeRotation;
    bool cameraEditing = false;

    // FollowingView: the target, and whether the current mode shows its body (view car).
    int32_t GetFollowedId() const override { return target; }
    bool ShowsFollowedBody() const override { return viewCar != 0; }

    // Where targets are looked up (default: the game's registry).
    void SetTargetRegistry(EntityRegistry* registry) { targets_ = registry; }
    const Vector3& GetSmoothedPosition() const { return smoothed_; }
    // The mode the last placement used: the mode, or what the target made of it for that placement
    // (a wrecked or respawning car is looked at from where the camera stands).
    int32_t GetPlacedMode() const { return placedMode_; }
    // Where the collision ray starts: above the target, at the height of the look-at point.
    const Vector3& GetLookOrigin() const { return lookOrigin_; }

private:
    // Steps 2, 3 and 6 of a placement: false without a target that answers. For modes 16 and 9
    // *special is set and the record is not asked.
    bool Ask(zrCamOrientation* where, zrCamMode* record, bool* special);
    void Place(float dt, bool snap);
    void SyncFree();

    GameMLP* game_;
    EntityRegistry* targets_ = nullptr;
    int32_t placedMode_ = 0;
    Vector3 chaseOffset_;
    Vector3 smoothedLook_;
    Vector3 smoothed_;
    Vector3 lookOrigin_;
    // Cast from above the target towards the camera against the world's collision geometry; made
    // on first use (a game without a world has none).
    std::unique_ptr<zrViewRay> ray_;
    void CastCollisionRay(float extra);
};

}  // namespace zr
