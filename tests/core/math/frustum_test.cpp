/*
 * Checks how a Frustum culls boxes and how it derives its six planes from a view and a projection
 * matrix. The culling tests use hand-made planes from CubeFrustum, so they do not depend on matrix
 * extraction. The extraction tests then call FromViewProjection and compare each plane with
 * hand-worked values. Throughout, normals point into the volume and a point is inside a plane when
 * dot(normal, p) - d is positive.
 */
#include "core/math/camera/frustum.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/math/test_helpers.h"

namespace zr {
namespace {

using test::MakeMatrix;
using test::Near;

// The box -10 < x, y, z < 10 as six planes with exact normals.
Frustum CubeFrustum() {
    Frustum f;
    // In plane order near, far, left, right, top, bottom. With d = -10 the plane with normal (1,
    // 0, 0) keeps x + 10 > 0, and its partner (-1, 0, 0) keeps 10 - x > 0.
    const Vector3 normals[6] = {{0, 0, 1}, {0, 0, -1}, {1, 0, 0}, {-1, 0, 0}, {0, -1, 0}, {0, 1, 0}};
    for (int i = 0; i < 6; ++i)
        f.planes[i].Set(normals[i], -10.0f);
    return f;
}

TEST(MathFrustumTest, BoxesAgainstHandMadePlanes) {
    const Frustum f = CubeFrustum();
    // A box is kept only if it reaches strictly past every plane, so mere contact from outside
    // counts as culled. For the box at x = 11 the +x plane gives -11 + 10 + 1 = 0, culled; at x =
    // 10.5 it gives 0.5, kept. A box with zero extents behaves like a point.
    const struct {
        const char* what;
        Vector3 centre, half;
        bool visible;
    } cases[] = {
        {"inside", {0, 0, 0}, {1, 1, 1}, true},
        {"outside beyond +x", {20, 0, 0}, {1, 1, 1}, false},
        {"outside beyond -z", {0, 0, -15}, {1, 1, 1}, false},
        {"outside beyond +y", {0, 12, 0}, {1, 1, 1}, false},
        {"straddling +x", {10, 0, 0}, {1, 1, 1}, true},
        {"straddling a corner", {10.5f, 10.5f, 10.5f}, {1, 1, 1}, true},
        {"touching +x from outside", {11, 0, 0}, {1, 1, 1}, false},
        {"touching -y from outside", {0, -10.5f, 0}, {0.5f, 0.5f, 0.5f}, false},
        {"touching +x from inside", {9, 0, 0}, {1, 1, 1}, true},
        {"enclosing the whole volume", {0, 0, 0}, {100, 100, 100}, true},
        {"a point inside", {3, -4, 5}, {0, 0, 0}, true},
        {"a point on a plane", {10, 0, 0}, {0, 0, 0}, false},
        {"flat, lying on the far face", {0, 0, 10}, {50, 50, 0}, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(f.IntersectsBox(c.centre, c.half), c.visible) << c.what;
        // The BoundingBox overload has to agree with the centre and half-extent form in every
        // case.
        BoundingBox b;
        b.centre = c.centre;
        b.halfExtents = c.half;
        EXPECT_EQ(f.IntersectsBox(b), c.visible) << c.what;
    }
}

TEST(MathFrustumTest, TiltedPlaneUsesTheAbsoluteNormal) {
    // One plane x + y > 0 (normal (1, 1, 0)/√2); the other five far away.
    Frustum f = CubeFrustum();
    // Moving the other planes 1000 units out leaves the tilted plane alone to decide each case.
    for (ClipPlane& p : f.planes)
        p.d = -1000.0f;
    f.planes[Frustum::kLeft].Set(Vector3(1, 1, 0).Normalized(), 0.0f);
    // The box reaches 0.5 × (1 + 1) / √2 = 0.707 along the normal. A centre at (-1, -1) lies at
    // -1.414, out of reach; one at (-0.4, -0.4) lies at -0.566 and gets through by 0.141.
    const struct {
        Vector3 centre;
        bool visible;
    } cases[] = {
        {{-1, -1, 0}, false},       // the nearest corner (-0.5, -0.5) is still outside
        {{-0.4f, -0.4f, 0}, true},  // the corner (0.1, 0.1) reaches inside
        {{1, -1, 0}, true},         // centred on the plane
        {{3, 3, 0}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(f.IntersectsBox(c.centre, {0.5f, 0.5f, 0.5f}), c.visible) << c.centre;
}

TEST(MathFrustumTest, EyePlaneTakesNoPart) {
    Frustum f = CubeFrustum();
    // The box lies about 1000 units behind this plane, so it would be culled if the eye plane were
    // tested like the other six.
    f.eyePlane.Set({0, 0, 1}, 1000.0f);  // everything is behind it
    EXPECT_TRUE(f.IntersectsBox({0, 0, 0}, {1, 1, 1}));
}

TEST(MathFrustumTest, PlanesFromViewAndPerspectiveProjection) {
    // Looking along world -Z (view diag(-1, 1, -1, 1)); a quarter-turn field of view, aspect 1, near 1,
    // far 100.
    const Matrix4 view = MakeMatrix({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}});
    // far / (far - near), the depth scale that maps depth 1 to 0 and depth 100 to 1 after the
    // divide by w.
    const float q = 100.0f / 99.0f;
    const Matrix4 projection = MakeMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, q, 1}, {0, 0, -q, 0}});
    Frustum f;
    // Marker values set before the call, to show that FromViewProjection writes only the six
    // planes.
    f.eye = {1, 2, 3};
    f.eyePlane.Set({0, 1, 0}, 7);
    f.FromViewProjection(view, projection);

    const float h = 0.70710678f;
    const struct {
        const char* what;
        Vector3 normal;
        float d;
    } expected[6] = {
        {"near", {0, 0, -1}, 1},  {"far", {0, 0, 1}, -100}, {"left", {-h, 0, -h}, 0},
        {"right", {h, 0, -h}, 0}, {"top", {0, -h, -h}, 0},  {"bottom", {0, h, -h}, 0},
    };
    for (int i = 0; i < 6; ++i) {
        const ClipPlane& p = f.planes[i];
        EXPECT_TRUE(Near(p.normal, expected[i].normal)) << expected[i].what;
        // The far distance follows from the matrix as q / (q - 1). The divisor is only 1/99 and
        // magnifies rounding, so this tolerance has to be loose.
        EXPECT_NEAR(p.d, expected[i].d, 5e-3f) << expected[i].what;
        EXPECT_EQ(p.absNormal, Vector3(std::fabs(p.normal.x), std::fabs(p.normal.y), std::fabs(p.normal.z)));
    }
    // The eye and the eye plane are left alone.
    EXPECT_EQ(f.eye, Vector3(1, 2, 3));
    EXPECT_EQ(f.eyePlane.normal, Vector3(0, 1, 0));
    EXPECT_EQ(f.eyePlane.d, 7.0f);

    // The near plane comes out exact, so a box touching it from the eye's side is culled and one cut
    // by it is kept.
    EXPECT_FALSE(f.IntersectsBox({0, 0, -0.5f}, {0.5f, 0.5f, 0.5f}));
    EXPECT_TRUE(f.IntersectsBox({0, 0, -0.5f}, {0.6f, 0.6f, 0.6f}));
}

TEST(MathFrustumTest, PlanesFromOrthographicProjection) {
    // Identity view, a 4 x 2 volume from depth 1 to 5.
    const Matrix4 projection =
        MakeMatrix({{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.25f, 0}, {0, 0, -0.25f, 1}});
    Frustum f;
    f.FromViewProjection(Matrix4::Identity, projection);
    // With an identity view there is no half turn, so the volume lies along +Z and the left plane
    // bounds the -X side, keeping x > -2. Near keeps z > 1 and far keeps z < 5.
    const struct {
        Vector3 normal;
        float d;
    } expected[6] = {{{0, 0, 1}, 1},   {{0, 0, -1}, -5}, {{1, 0, 0}, -2},
                     {{-1, 0, 0}, -2}, {{0, -1, 0}, -1}, {{0, 1, 0}, -1}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Near(f.planes[i].normal, expected[i].normal)) << "plane " << i;
        EXPECT_NEAR(f.planes[i].d, expected[i].d, 1e-5f) << "plane " << i;
    }
}

TEST(MathFrustumTest, DegenerateProjectionLeavesNoNaN) {
    Frustum f;
    // An all-zero projection yields planes whose normals have zero length, so normalising them
    // must not divide zero by zero.
    f.FromViewProjection(Matrix4::Identity,
                         MakeMatrix({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}));
    for (const ClipPlane& p : f.planes) {
        EXPECT_FALSE(std::isnan(p.normal.x) || std::isnan(p.normal.y) || std::isnan(p.normal.z));
        EXPECT_FALSE(std::isnan(p.d));
    }
}

}  // namespace
}  // namespace zr
