// Planes, axis-aligned boxes and rectangles.
#pragma once

#include <cstdint>
#include <type_traits>

#include "core/math/matrix.h"
#include "core/math/vector.h"

namespace zr {

// The points p with normal·p = d. A point is on the inner side when normal·p > d.
struct Plane {
    Vector3 normal;
    float d = 0.0f;

    // Normal copied as given (not normalised), d = point·normal.
    void SetFromPointNormal(const Vector3& point, const Vector3& n) {
        normal = n;
        d = Vector3::Dot(point, n);
    }
    // normal·p - d: positive on the inner side.
    float Distance(const Vector3& p) const { return Vector3::Dot(normal, p) - d; }
    bool IsInside(const Vector3& p) const { return Vector3::Dot(normal, p) > d; }
};

// Two unit vectors u and v perpendicular to the unit vector n and to each other, with u = n × v.
void PlaneSpace(const Vector3& n, Vector3* u, Vector3* v);

// A box whose edges run along the axes of the space it is expressed in.
struct BoundingBox {
    Vector3 centre;
    Vector3 halfExtents;

    // The 12 edges as pairs of corner indices, in the order GetCornersAndEdges gives them.
    static constexpr int32_t kEdges[24] = {0, 1, 1, 5, 5, 4, 4, 0, 3, 2, 2, 6,
                                           6, 7, 7, 3, 3, 0, 2, 1, 6, 5, 7, 4};

    Vector3 Min() const { return centre - halfExtents; }
    Vector3 Max() const { return centre + halfExtents; }

    // Corner i is centre + (sx·ex, sy·ey, sz·ez) with signs: 0 (-,-,-), 1 (+,-,-), 2 (+,+,-),
    // 3 (-,+,-), 4 (-,-,+), 5 (+,-,+), 6 (+,+,+), 7 (-,+,+).
    void GetCorners(Vector3 corners[8]) const;
    // The corners and the 12 edges (kEdges).
    void GetCornersAndEdges(Vector3 corners[8], int32_t edges[24]) const;
    // The box around points[first] .. points[first + count - 1]; with count 0 or less, the box of
    // points[first] alone.
    static BoundingBox FromPoints(const Vector3* points, int32_t first, int32_t count);
};

// The axis-aligned box enclosing the box transformed by M.
BoundingBox TransformBoundingBox(const BoundingBox& b, const Matrix4& m);

struct IntRect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    int32_t Width() const { return right - left; }
    int32_t Height() const { return bottom - top; }
    bool operator==(const IntRect& b) const {
        return left == b.left && top == b.top && right == b.right && bottom == b.bottom;
    }
    bool operator!=(const IntRect& b) const { return !(*this == b); }
};

inline void SetIntRect(IntRect* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    rect->left = left;
    rect->top = top;
    rect->right = right;
    rect->bottom = bottom;
}

// A screen rectangle: left and top inclusive, right and bottom exclusive.
struct RectF {
    float left = 0.0f;
    float top = 0.0f;
    float right = 0.0f;
    float bottom = 0.0f;

    float Width() const { return right - left; }
    float Height() const { return bottom - top; }
    // Each value truncated toward zero.
    IntRect ToIntRect() const {
        return {TruncateToInt(left), TruncateToInt(top), TruncateToInt(right), TruncateToInt(bottom)};
    }
    // left <= x < right and top <= y < bottom.
    bool Contains(const Vector2& p) const { return left <= p.x && p.x < right && top <= p.y && p.y < bottom; }
};

inline RectF IntRectToFloat(const IntRect& r) {
    return {static_cast<float>(r.left), static_cast<float>(r.top), static_cast<float>(r.right),
            static_cast<float>(r.bottom)};
}

static_assert(sizeof(Plane) == 16, "Plane is a normal and d");
static_assert(sizeof(BoundingBox) == 24, "BoundingBox is a centre and half extents");
static_assert(sizeof(RectF) == 16 && sizeof(IntRect) == 16, "rectangles are four 32-bit values");
static_assert(std::is_trivially_copyable_v<Plane> && std::is_trivially_copyable_v<BoundingBox>);
static_assert(std::is_trivially_copyable_v<RectF> && std::is_trivially_copyable_v<IntRect>);

}  // namespace zr
