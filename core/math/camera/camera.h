// The base of every camera: view parameters, the view and projection matrices built from them, the
// clip planes of the view volume, its corners, and projection between the world and the screen.
//
// The world is left-handed with +Y up and a camera looks along its camera-space +Z; with the identity
// rotation it looks along world -Z (the view is the rotation followed by a half turn about Y).
// Projection is left-handed with depth 0 at the near plane and 1 at the far plane. Subclasses set the
// parameters and call UpdateMatrices once per frame.
#pragma once

#include <cstdint>

#include "core/math/camera/frustum.h"
#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"
#include "core/objects/entity.h"

namespace zr {

class zrCamera : public Entity {
    ZR_ENTITY_ROOT_CLASS(zrCamera)
public:
    static constexpr uint8_t kFlagOrthographic = 1;
    static constexpr int kFarDistanceCount = 5;

    // Near 1, far 8192, field of view 75 degrees, aspect 1, eye at the origin, identity rotation,
    // scale 1, perspective. The matrices stay identity until the first UpdateMatrices.
    zrCamera();
    // A copy has every field of the original but is not registered anywhere.
    zrCamera(const zrCamera&) = default;
    zrCamera& operator=(const zrCamera&) = default;
    ~zrCamera() override = default;

    // Vertical field of view in radians, clamped to 1 .. 150 degrees.
    virtual void SetFov(float radians);
    // Rebuilds the view, the projection and eye plane, the frustum planes and the corners.
    virtual void UpdateMatrices();

    // Width / height for the perspective projection.
    void SetAspect(float aspect) { aspect_ = aspect; }
    void SetNearPlane(float nearDistance) { near_ = nearDistance; }
    // Also sets the far distances: far × 0.375, 1/3, 0.25, 1/6 and 0.125.
    void SetFarPlane(float farDistance);
    // Stores the viewport and sets the aspect to its width / height. A viewport without height
    // (a minimised window) keeps the aspect as it was.
    void SetViewport(const IntRect& viewport);

    // Builds the projection matrix and the eye plane; for subclasses that set the view themselves.
    void UpdateProjection();
    // view = S(scale)·T(-eye)·R(rotation)·R_Y(π).
    static Matrix4 BuildViewMatrix(const Vector3& eye, const Quaternion& rotation, const Vector3& scale);

    // Screen position of a world point in pixels, relative to the viewport's own top-left corner.
    Vector2 ProjectToScreen(const Vector3& worldPoint) const;
    // The world point on the near plane under a screen point (relative to the viewport's corner).
    // With a viewport without area or a singular view·projection, the eye.
    Vector3 ScreenToWorld(const Vector2& screenPoint) const;
    // The smallest screen rectangle holding the projections of the box's eight corners. Corners
    // behind the eye are projected like any other, so only boxes in front give a useful rectangle.
    RectF ProjectBoxToScreen(const BoundingBox& box) const;

    const Vector3& GetPosition() const { return frustum_.eye; }
    void SetPosition(const Vector3& eye) { frustum_.eye = eye; }
    const Quaternion& GetRotation() const { return rotation_; }
    void SetRotation(const Quaternion& rotation) { rotation_ = rotation; }
    const Vector3& GetScale() const { return scale_; }
    void SetScale(const Vector3& scale) { scale_ = scale; }
    float GetFov() const { return fov_; }
    float GetAspect() const { return aspect_; }
    float GetNearPlane() const { return near_; }
    float GetFarPlane() const { return far_; }
    // i from 0 to 4: far × 0.375, 0.33333334, 0.25, 0.16666667, 0.125.
    float GetFarDistance(int i) const { return farDistances_[i]; }
    const IntRect& GetViewport() const { return viewport_; }

    const Matrix4& GetView() const { return view_; }
    void SetView(const Matrix4& view) { view_ = view; }
    const Matrix4& GetProjection() const { return projection_; }
    void SetProjection(const Matrix4& projection) { projection_ = projection; }
    const Frustum& GetFrustum() const { return frustum_; }
    Frustum& GetFrustum() { return frustum_; }
    // Scales the fade distances of what the camera sees (1 for the main view).
    float GetLodFactor() const { return lodFactor_; }
    void SetLodFactor(float factor) { lodFactor_ = factor; }
    // Corners of the view volume relative to the eye, in world orientation: 0-3 on the near plane,
    // 4-7 on the far plane. Perspective: left-bottom, left-top, right-top, right-bottom. Orthographic:
    // left-bottom, right-bottom, right-top, left-top.
    const Vector3* GetCorners() const { return corners_; }

    uint8_t GetFlags() const { return flags_; }
    bool IsOrthographic() const { return (flags_ & kFlagOrthographic) != 0; }
    void SetOrthographic(bool on) {
        flags_ = on ? static_cast<uint8_t>(flags_ | kFlagOrthographic)
                    : static_cast<uint8_t>(flags_ & ~kFlagOrthographic);
    }
    // Full width and height of the orthographic view volume.
    void SetOrthoSize(float width, float height) {
        orthoWidth_ = width;
        orthoHeight_ = height;
    }
    float GetOrthoWidth() const { return orthoWidth_; }
    float GetOrthoHeight() const { return orthoHeight_; }

protected:
    void UpdateCorners();

    Frustum frustum_;
    Quaternion rotation_;
    Vector3 scale_{1.0f, 1.0f, 1.0f};
    float fov_ = 0.0f;
    float aspect_ = 1.0f;
    float near_ = 1.0f;
    float far_ = 0.0f;
    float farDistances_[kFarDistanceCount] = {};
    IntRect viewport_;
    Matrix4 projection_;
    Matrix4 view_;
    Vector3 corners_[8];
    uint8_t flags_ = 0;
    float orthoWidth_ = 1.0f;
    float orthoHeight_ = 1.0f;
    float lodFactor_ = 1.0f;
};

}  // namespace zr
