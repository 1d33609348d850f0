/*
 * Turns an eye position, rotation, scale, field of view, depth range and viewport into view and
 * projection matrices, and maps points between the world and the screen with them. The setters
 * only store values, so UpdateMatrices must run after a change before the mappings follow it. The
 * viewport's pixel size is the exception: each mapping reads it directly. Points are row vectors
 * multiplied from the left, and screen y grows downwards.
 */
#include "core/math/camera/camera.h"

#include <cmath>

#include "core/math/scalar.h"

namespace zr {

namespace {

// p·viewProjection with the homogeneous division, mapped to pixels of the viewport.
Vector2 Project(const Matrix4& viewProjection, const IntRect& viewport, const Vector3& p) {
    const auto& m = viewProjection.m;
    const float x = p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0];
    const float y = p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1];
    float w = p.x * m[0][3] + p.y * m[1][3] + p.z * m[2][3] + m[3][3];
    // A point in the eye plane projects to infinity; keep it finite and far off screen instead.
    if (w == 0.0f) w = 1e-6f;
    const float width = static_cast<float>(viewport.right - viewport.left);
    const float height = static_cast<float>(viewport.bottom - viewport.top);
    // Clip y points up and pixel y down, hence the minus. In an 800 by 600 viewport the centre (0,
    // 0) lands on (400, 300), counted from the viewport's own corner.
    return {(1.0f + x / w) * width / 2.0f, (1.0f - y / w) * height / 2.0f};
}

}  // namespace

zrCamera::zrCamera() {
    SetFarPlane(8192.0f);
    SetFov(75.0f * kDegree);
}

// Keeps the angle within 1 to 150 degrees, so the tangent of its half stays positive and finite
// for the projection.
void zrCamera::SetFov(float radians) {
    // Written so that NaN ends at the lower bound rather than passing through.
    if (!(radians >= kDegree))
        fov_ = kDegree;
    else if (radians > 150.0f * kDegree)
        fov_ = 150.0f * kDegree;
    else
        fov_ = radians;
}

void zrCamera::SetFarPlane(float farDistance) {
    // The derived distances shrink with the index: 8192 gives 3072, about 2731, 2048, about 1365
    // and 1024.
    far_ = farDistance;
    farDistances_[0] = farDistance * 0.375f;
    farDistances_[1] = farDistance * 0.33333334f;
    farDistances_[2] = farDistance * 0.25f;
    farDistances_[3] = farDistance * 0.16666667f;
    farDistances_[4] = farDistance * 0.125f;
}

void zrCamera::SetViewport(const IntRect& viewport) {
    viewport_ = viewport;
    const int32_t height = viewport.bottom - viewport.top;
    // A viewport of no height keeps the previous aspect ratio instead of dividing by zero.
    if (height != 0)
        aspect_ = static_cast<float>(viewport.right - viewport.left) / static_cast<float>(height);
}

void zrCamera::UpdateMatrices() {
    // The order matters: the frustum needs both new matrices, and the corners are taken from the
    // new view.
    view_ = BuildViewMatrix(frustum_.eye, rotation_, scale_);
    UpdateProjection();
    frustum_.FromViewProjection(view_, projection_);
    UpdateCorners();
}

Matrix4 zrCamera::BuildViewMatrix(const Vector3& eye, const Quaternion& rotation, const Vector3& scale) {
    Matrix4 view;
    view.Scale(scale);
    view.Translate(-eye);
    view *= Matrix4::Rotation(rotation);
    // The camera looks along its negative z axis, but the projection measures depth along positive
    // z; the half turn about y reconciles them.
    MultiplyMatrixByAxisRotation(&view, Vector3::UnitY, kPi);
    return view;
}

void zrCamera::UpdateProjection() {
    Matrix4 p;
    // Clears only the diagonal, so it relies on a new Matrix4 having zeros elsewhere.
    p.m[0][0] = p.m[1][1] = p.m[2][2] = p.m[3][3] = 0.0f;
    if (IsOrthographic()) {
        p.m[0][0] = 2.0f / orthoWidth_;
        p.m[1][1] = 2.0f / orthoHeight_;
        p.m[2][2] = 1.0f / (far_ - near_);
        // Maps near_ to depth 0 and far_ to 1. Both branches divide by the difference, so the two
        // distances must not be equal.
        p.m[3][2] = near_ / (near_ - far_);
        p.m[3][3] = 1.0f;
    } else {
        const float ys = 1.0f / std::tan(fov_ / 2.0f);
        const float xs = ys / aspect_;
        p.m[0][0] = xs;
        p.m[1][1] = ys;
        p.m[2][2] = far_ / (far_ - near_);
        p.m[2][3] = 1.0f;
        // With near 1 and far 5 the terms are 1.25 and -1.25: depth 1 gives 0, and depth 5 gives
        // (6.25 - 1.25) / 5 = 1.
        p.m[3][2] = -near_ * far_ / (far_ - near_);
    }
    projection_ = p;

    // The viewing direction is -(column 2 of R(rotation)), the third row of R(conjugate) negated.
    const Vector3 n = -RotationRows::FromQuaternion(rotation_.Conjugate()).Row(2);
    frustum_.eyePlane.Set(n, Vector3::Dot(n, frustum_.eye));
}

void zrCamera::UpdateCorners() {
    // The columns of the view's 3x3 part are the camera's right, up and forward in world space.
    const Matrix4 t = view_.Transposed();
    if (IsOrthographic()) {
        BoundingBox box;
        box.centre = {0.0f, 0.0f, (near_ + far_) * 0.5f};
        box.halfExtents = {orthoWidth_ * 0.5f, orthoHeight_ * 0.5f, (far_ - near_) * 0.5f};
        box.GetCorners(corners_);
        for (Vector3& c : corners_)
            c = Vector3::TransformPoint(c, t);
        return;
    }
    const Vector3 right = t.Row(0);
    const Vector3 up = t.Row(1);
    const Vector3 forward = t.Row(2);
    const float tangent = std::tan(fov_ / 2.0f);
    const float distances[2] = {near_, far_};
    for (int k = 0; k < 2; ++k) {
        const float dist = distances[k];
        const Vector3 n = forward * dist;
        const Vector3 w = right * (dist * aspect_ * tangent);
        const Vector3 h = up * (dist * tangent);
        // Near corners fill 0 to 3 and far ones 4 to 7, each from bottom left through top left and
        // top right to bottom right. They are offsets from the eye, which is not added.
        Vector3* c = corners_ + 4 * k;
        c[0] = n - w - h;
        c[1] = n - w + h;
        c[2] = n + w + h;
        c[3] = n + w - h;
    }
}

Vector2 zrCamera::ProjectToScreen(const Vector3& p) const {
    return Project(view_ * projection_, viewport_, p);
}

Vector3 zrCamera::ScreenToWorld(const Vector2& s) const {
    const float width = static_cast<float>(viewport_.right - viewport_.left);
    const float height = static_cast<float>(viewport_.bottom - viewport_.top);
    Matrix4 inverse;
    // Falls back to the eye when no inverse mapping exists, so callers always get a point.
    if (width == 0.0f || height == 0.0f || !(view_ * projection_).Inverse(&inverse)) return frustum_.eye;
    // Undoes the pixel mapping of Project: in a width of 800, pixel 0 gives -1 and pixel 400 gives
    // 0. Depth 0 puts the result on the near plane.
    const float cx = 2.0f * s.x / width - 1.0f;
    const float cy = 1.0f - 2.0f * s.y / height;
    const auto& m = inverse.m;
    // (cx, cy, 0, 1) through the inverse, then the homogeneous division.
    const float x = cx * m[0][0] + cy * m[1][0] + m[3][0];
    const float y = cx * m[0][1] + cy * m[1][1] + m[3][1];
    const float z = cx * m[0][2] + cy * m[1][2] + m[3][2];
    const float w = cx * m[0][3] + cy * m[1][3] + m[3][3];
    if (w == 0.0f) return frustum_.eye;
    return {x / w, y / w, z / w};
}

RectF zrCamera::ProjectBoxToScreen(const BoundingBox& box) const {
    Vector3 corners[8];
    box.GetCorners(corners);
    const Matrix4 viewProjection = view_ * projection_;
    // Starts inverted, so that the first corner projected within this range sets both bounds.
    Vector2 lo(1e8f, 1e8f);
    Vector2 hi(-1e8f, -1e8f);
    for (const Vector3& c : corners) {
        const Vector2 s = Project(viewProjection, viewport_, c);
        if (s.x < lo.x) lo.x = s.x;
        if (s.y < lo.y) lo.y = s.y;
        if (s.x > hi.x) hi.x = s.x;
        if (s.y > hi.y) hi.y = s.y;
    }
    return {lo.x, lo.y, hi.x, hi.y};
}

}  // namespace zr
