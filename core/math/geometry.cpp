/*
 * Finds directions perpendicular to a normal, and builds, fits and transforms axis-aligned boxes.
 * A box is a centre and half extents, so its corners are sign combinations and a transform treats
 * the two parts separately. No state is kept between calls.
 */
#include "core/math/geometry.h"

#include <cmath>

namespace zr {

void PlaneSpace(const Vector3& n, Vector3* u, Vector3* v) {
    // Splitting at about 1/√2 keeps a at roughly 0.5 or more for a unit n, so k stays finite. n =
    // (0, 0, 1) gives v = (0, -1, 0) and u = (1, 0, 0).
    if (std::fabs(n.z) > 0.70710677f) {
        // n lies near the z axis: v in the y-z plane.
        const float a = n.y * n.y + n.z * n.z;
        const float k = 1.0f / std::sqrt(a);
        *v = {0.0f, -n.z * k, n.y * k};
        *u = {a * k, -n.x * v->z, n.x * v->y};
    } else {
        // Otherwise v in the x-y plane.
        const float a = n.x * n.x + n.y * n.y;
        const float k = 1.0f / std::sqrt(a);
        *v = {-n.y * k, n.x * k, 0.0f};
        *u = {-n.z * v->y, n.z * v->x, a * k};
    }
}

void BoundingBox::GetCorners(Vector3 corners[8]) const {
    static constexpr float kSigns[8][3] = {{-1, -1, -1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1},
                                           {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},  {-1, 1, 1}};
    for (int i = 0; i < 8; ++i) {
        corners[i] = {centre.x + kSigns[i][0] * halfExtents.x, centre.y + kSigns[i][1] * halfExtents.y,
                      centre.z + kSigns[i][2] * halfExtents.z};
    }
}

void BoundingBox::GetCornersAndEdges(Vector3 corners[8], int32_t edges[24]) const {
    GetCorners(corners);
    for (int i = 0; i < 24; ++i)
        edges[i] = kEdges[i];
}

BoundingBox BoundingBox::FromPoints(const Vector3* points, int32_t first, int32_t count) {
    Vector3 lo = points[first];
    Vector3 hi = lo;
    // Both bounds start at the same point, so lo never exceeds hi and a value below lo cannot also
    // be above hi; the else branches rely on this.
    for (int32_t i = first; i < first + count; ++i) {
        const Vector3& p = points[i];
        if (p.x < lo.x)
            lo.x = p.x;
        else if (p.x > hi.x)
            hi.x = p.x;
        if (p.y < lo.y)
            lo.y = p.y;
        else if (p.y > hi.y)
            hi.y = p.y;
        if (p.z < lo.z)
            lo.z = p.z;
        else if (p.z > hi.z)
            hi.z = p.z;
    }
    BoundingBox b;
    b.centre = (hi + lo) / 2.0f;
    b.halfExtents = hi - b.centre;
    return b;
}

BoundingBox TransformBoundingBox(const BoundingBox& b, const Matrix4& m) {
    BoundingBox r;
    r.centre = Vector3::TransformPoint(b.centre, m);
    const Vector3& e = b.halfExtents;
    // Absolute values add up the furthest reach of each axis. A quarter turn about Z takes extents
    // (1, 2, 3) to (2, 1, 3). Translation moves only the centre.
    r.halfExtents = {std::fabs(m.m[0][0] * e.x) + std::fabs(m.m[1][0] * e.y) + std::fabs(m.m[2][0] * e.z),
                     std::fabs(m.m[0][1] * e.x) + std::fabs(m.m[1][1] * e.y) + std::fabs(m.m[2][1] * e.z),
                     std::fabs(m.m[0][2] * e.x) + std::fabs(m.m[1][2] * e.y) + std::fabs(m.m[2][2] * e.z)};
    return r;
}

}  // namespace zr
