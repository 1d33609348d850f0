/*
 * Checks the geometry helpers: bounding boxes, planes and rectangles. The box tests fix the corner
 * and edge numbering, then build boxes from points and transform them. The plane tests cover the
 * inside rule and the frame built by PlaneSpace. The rectangle tests settle which edges belong to
 * a rectangle and how floats turn into integers. Expected values are small enough to work out by
 * hand.
 */
#include "core/math/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "tests/core/math/test_helpers.h"

namespace zr {
namespace {

using test::MakeMatrix;
using test::Near;

TEST(MathGeometryTest, CornersComeInTheFixedOrder) {
    BoundingBox b;
    b.centre = {10, 20, 30};
    b.halfExtents = {1, 2, 3};
    // Corners 0 to 3 go round the low-z face and 4 to 7 repeat that round at high z, so corner i +
    // 4 lies straight above corner i in z. The unequal extents 1, 2, 3 expose swapped axes.
    const Vector3 expected[8] = {{9, 18, 27}, {11, 18, 27}, {11, 22, 27}, {9, 22, 27},
                                 {9, 18, 33}, {11, 18, 33}, {11, 22, 33}, {9, 22, 33}};
    Vector3 corners[8];
    b.GetCorners(corners);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(corners[i], expected[i]) << "corner " << i;
}

TEST(MathGeometryTest, EdgesAreTheTwelveEdgesOfTheBox) {
    BoundingBox b;
    b.halfExtents = {1, 1, 1};
    Vector3 corners[8];
    int32_t edges[24];
    b.GetCornersAndEdges(corners, edges);
    // Indices come in pairs, edge e using entries 2e and 2e + 1. The first four edges go round the
    // low-y face, the next four round the high-y face, and the last four join the two.
    const std::pair<int, int> order[12] = {{0, 1}, {1, 5}, {5, 4}, {4, 0}, {3, 2}, {2, 6},
                                           {6, 7}, {7, 3}, {3, 0}, {2, 1}, {6, 5}, {7, 4}};
    std::set<std::pair<int, int>> seen;
    for (int e = 0; e < 12; ++e) {
        const int a = edges[2 * e], c = edges[2 * e + 1];
        EXPECT_EQ(a, order[e].first) << "edge " << e;
        EXPECT_EQ(c, order[e].second) << "edge " << e;
        // An edge joins corners that differ along exactly one axis.
        const Vector3 d = corners[a] - corners[c];
        EXPECT_EQ((d.x != 0) + (d.y != 0) + (d.z != 0), 1) << "edge " << e;
        // Sorting each pair makes an edge and its reverse count as one, so twelve entries in the
        // set mean that no edge is repeated.
        seen.insert({std::min(a, c), std::max(a, c)});
    }
    EXPECT_EQ(seen.size(), 12u);
}

TEST(MathGeometryTest, FromPoints) {
    const Vector3 points[] = {{100, 100, 100}, {1, -2, 3}, {-1, 4, 0}, {0, 0, 7}, {5, 1, -5}};
    // The outlier at index 0 must stay out when first is 1. There x runs from -1 to 5, giving
    // centre 2 and half 3. With count 0 the point at first is still read, so that index has to be
    // valid.
    const struct {
        const char* what;
        int32_t first, count;
        Vector3 centre, half;
    } cases[] = {
        {"all but the first", 1, 4, {2, 1, 1}, {3, 3, 6}},
        {"count 0 gives the box of the first point", 2, 0, {-1, 4, 0}, {0, 0, 0}},
        {"a single point", 3, 1, {0, 0, 7}, {0, 0, 0}},
        {"two points", 1, 2, {0, 1, 1.5f}, {1, 3, 1.5f}},
    };
    for (const auto& c : cases) {
        const BoundingBox b = BoundingBox::FromPoints(points, c.first, c.count);
        EXPECT_TRUE(Near(b.centre, c.centre)) << c.what;
        EXPECT_TRUE(Near(b.halfExtents, c.half)) << c.what;
    }
}

TEST(MathGeometryTest, TransformBoundingBoxEnclosesTheTurnedBox) {
    BoundingBox b;
    b.centre = {1, 0, 0};
    b.halfExtents = {1, 2, 3};
    // Quarter turn about Z and a move by (10, 0, 0): x and y extents swap.
    const Matrix4 z90 = MakeMatrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 0, 0, 1}});
    const BoundingBox t = TransformBoundingBox(b, z90);
    // The centre (1, 0, 0) turns to (0, 1, 0) and then moves to (10, 1, 0). The move must not
    // affect the half extents.
    EXPECT_EQ(t.centre, Vector3(10, 1, 0));
    EXPECT_EQ(t.halfExtents, Vector3(2, 1, 3));

    // An eighth turn: a unit square's enclosing box grows to half-width √2.
    BoundingBox square;
    square.halfExtents = {1, 1, 0};
    const BoundingBox turned = TransformBoundingBox(square, Matrix4::AxisRotation(Vector3::UnitZ, kPi / 4));
    EXPECT_TRUE(Near(turned.halfExtents, {std::sqrt(2.0f), std::sqrt(2.0f), 0}));

    // Every transformed corner lies inside the result.
    const Matrix4 m =
        Matrix4::AxisRotation(Vector3(1, 2, 3).Normalized(), 0.9f) * Matrix4::Translation({4, 5, 6});
    const BoundingBox r = TransformBoundingBox(b, m);
    Vector3 corners[8];
    b.GetCorners(corners);
    for (const Vector3& c : corners) {
        const Vector3 p = Vector3::TransformPoint(c, m) - r.centre;
        // Measured from the new centre, each corner may exceed the half extents only by rounding.
        EXPECT_LE(std::fabs(p.x), r.halfExtents.x + 1e-5f);
        EXPECT_LE(std::fabs(p.y), r.halfExtents.y + 1e-5f);
        EXPECT_LE(std::fabs(p.z), r.halfExtents.z + 1e-5f);
    }
}

TEST(MathGeometryTest, PlaneFromPointAndNormal) {
    Plane p;
    p.SetFromPointNormal({1, 2, 3}, {0, 2, 0});
    EXPECT_EQ(p.normal, Vector3(0, 2, 0)) << "the normal is kept as given";
    // d is dot(normal, point) = 2 × 2 = 4 with the normal left at length 2. IsInside then compares
    // 2y with 4, so y = 3 is inside and y = 2 is not. Values of dot(normal, p) - d are not true
    // distances unless the normal has unit length.
    EXPECT_EQ(p.d, 4.0f);
    EXPECT_TRUE(p.IsInside({0, 3, 0}));
    EXPECT_FALSE(p.IsInside({0, 2, 0})) << "a point on the plane is not inside";
    EXPECT_FALSE(p.IsInside({0, 1, 0}));
}

TEST(MathGeometryTest, PlaneSpaceGivesAnOrthonormalFrame) {
    // The axis-aligned normals matter most: a frame made by crossing with one fixed axis collapses
    // to zero length when the normal is parallel to it.
    const Vector3 normals[] = {
        {0, 0, 1},
        {0, 0, -1},
        {1, 0, 0},
        {0, 1, 0},
        {0, -1, 0},
        Vector3(1, 1, 1).Normalized(),
        Vector3(0.1f, -0.2f, 0.9f).Normalized(),
        Vector3(3, -4, 1).Normalized(),
    };
    for (const Vector3& n : normals) {
        Vector3 u, v;
        PlaneSpace(n, &u, &v);
        EXPECT_NEAR(u.Length(), 1.0f, 1e-5f) << n;
        EXPECT_NEAR(v.Length(), 1.0f, 1e-5f) << n;
        EXPECT_NEAR(Vector3::Dot(u, n), 0.0f, 1e-5f) << n;
        EXPECT_NEAR(Vector3::Dot(v, n), 0.0f, 1e-5f) << n;
        EXPECT_NEAR(Vector3::Dot(u, v), 0.0f, 1e-5f) << n;
        // Fixes the handedness: u = n × v, so swapping the two outputs would flip the sign.
        EXPECT_TRUE(Near(u, Vector3::Cross(n, v))) << n;
    }
}

TEST(MathGeometryTest, RectContainsLeftAndTopEdgesButNotRightAndBottom) {
    const RectF r{10, 20, 30, 40};
    // With half-open edges, two rectangles that share a border never both contain a point on it.
    const struct {
        Vector2 p;
        bool inside;
    } cases[] = {
        {{10, 20}, true},         {{10, 30}, true},     {{20, 20}, true},
        {{29.99f, 39.99f}, true}, {{30, 30}, false},    {{20, 40}, false},
        {{30, 40}, false},        {{9.99f, 30}, false}, {{20, 19.99f}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(r.Contains(c.p), c.inside) << c.p;
}

TEST(MathGeometryTest, RectConversions) {
    const RectF r{-1.7f, 2.9f, 3.5f, -0.5f};
    // Conversion truncates towards zero: -1.7 becomes -1 and -0.5 becomes 0, where rounding down
    // would give -2 and -1.
    EXPECT_EQ(r.ToIntRect(), (IntRect{-1, 2, 3, 0}));
    EXPECT_EQ(IntRectToFloat({-3, 0, 800, 600}).right, 800.0f);
    const RectF back = IntRectToFloat({-3, 0, 800, 600});
    EXPECT_EQ(back.left, -3.0f);
    EXPECT_EQ(back.top, 0.0f);
    EXPECT_EQ(back.bottom, 600.0f);
    IntRect i;
    SetIntRect(&i, 1, 2, 3, 4);
    EXPECT_EQ(i, (IntRect{1, 2, 3, 4}));
    EXPECT_EQ(i.Width(), 2);
    EXPECT_EQ(i.Height(), 2);
}

TEST(MathGeometryTest, RectToIntRectSaturatesValuesOutsideTheIntegerRange) {
    // Converting an out-of-range or NaN float to an integer is undefined in C++, so ToIntRect has
    // to catch these values first: large ones go to the nearest limit and NaN becomes 0. INT32_MAX
    // has no exact float; the nearest is 2147483648, already out of range.
    const RectF r{-1e20f, NAN, 1e20f, INFINITY};
    EXPECT_EQ(r.ToIntRect(), (IntRect{INT32_MIN, 0, INT32_MAX, INT32_MAX}));
}

}  // namespace
}  // namespace zr
