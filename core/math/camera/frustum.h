// The view volume as six clip planes, for culling boxes.
#pragma once

#include <cmath>
#include <type_traits>

#include "core/math/geometry.h"
#include "core/math/matrix.h"
#include "core/math/vector.h"

namespace zr {

// A plane with the absolute values of its normal kept beside it for box tests. A point p is inside
// when normal·p > d.
struct ClipPlane {
    Vector3 normal;
    float d = 0.0f;
    Vector3 absNormal;

    void Set(const Vector3& n, float distance) {
        normal = n;
        d = distance;
        absNormal = {std::fabs(n.x), std::fabs(n.y), std::fabs(n.z)};
    }
    float Distance(const Vector3& p) const { return Vector3::Dot(normal, p) - d; }
};

struct Frustum {
    enum PlaneIndex { kNear, kFar, kLeft, kRight, kTop, kBottom, kPlaneCount };

    // The camera's position in world space.
    Vector3 eye;
    // Near, far, left, right, top, bottom; unit normals pointing into the view volume.
    ClipPlane planes[kPlaneCount];
    // Through the eye, its normal the viewing direction. Not used by IntersectsBox.
    ClipPlane eyePlane;

    // The six planes of the volume that view·projection maps into the unit clip volume (x and y
    // from -w to w, z from 0 to w). The eye and the eye plane are not touched.
    void FromViewProjection(const Matrix4& view, const Matrix4& projection);

    // False when the box lies wholly outside one of the six planes; a box whose outermost point lies
    // exactly on a plane, from outside, counts as outside. Conservative: a box near an edge of the
    // volume may pass without touching it.
    bool IntersectsBox(const Vector3& centre, const Vector3& halfExtents) const;
    bool IntersectsBox(const BoundingBox& box) const { return IntersectsBox(box.centre, box.halfExtents); }
};

static_assert(std::is_trivially_copyable_v<Frustum>);

}  // namespace zr
