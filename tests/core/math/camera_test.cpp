/*
 * Exercises zrCamera from its defaults through to its derived geometry. Most tests get a camera
 * from MakeCamera, or set one up by hand, then read back the view, projection, frustum planes or
 * volume corners, or send points through ProjectToScreen and ScreenToWorld. Inputs go in through
 * the setters, and UpdateMatrices or UpdateProjection has to follow before the derived values are
 * read. Expected values are mostly worked out by hand in world space, where an unrotated camera
 * looks along -Z and world +X falls on the left of the screen. ExpectCornersOnTheVolume is shared
 * by the perspective and orthographic corner tests.
 */
#include "core/math/camera/camera.h"

#include <gtest/gtest.h>

#include <cmath>

#include "tests/core/math/test_helpers.h"

namespace zr {
namespace {

using test::MakeMatrix;
using test::Near;

IntRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) {
    return {l, t, r, b};
}

// A perspective camera with a quarter-turn field of view on an 800 x 600 viewport.
zrCamera MakeCamera(const Vector3& eye = {}, const Quaternion& rotation = {}, float nearPlane = 1.0f,
                    float farPlane = 100.0f) {
    // UpdateMatrices comes last so that the view, projection, planes and corners are built from
    // the complete set of inputs. The viewport gives an aspect of 800 / 600 = 4/3.
    zrCamera c;
    c.SetPosition(eye);
    c.SetRotation(rotation);
    c.SetFov(kHalfPi);
    c.SetViewport(Rect(0, 0, 800, 600));
    c.SetNearPlane(nearPlane);
    c.SetFarPlane(farPlane);
    c.UpdateMatrices();
    return c;
}

// The tilted axis mixes x, y and z, so a swapped axis or a wrong sign changes the result instead
// of cancelling out as it can with a turn about a main axis. The final Normalize removes leftover
// rounding in the length.
Quaternion SomeRotation() {
    Quaternion q = Quaternion::FromAxisAngle(Vector3(1, 2, -1).Normalized(), 0.8f);
    q.Normalize();
    return q;
}

TEST(MathCameraTest, NewCameraDefaults) {
    const zrCamera c;
    // This is 75 degrees in radians: 75 × π / 180 = 1.308997.
    EXPECT_FLOAT_EQ(c.GetFov(), 1.3089970f);
    EXPECT_EQ(c.GetNearPlane(), 1.0f);
    EXPECT_EQ(c.GetFarPlane(), 8192.0f);
    // The five distances are fixed fractions of the far plane: 3/8, 1/3, 1/4, 1/6 and 1/8. For
    // 8192 that gives 3072, 2730.67, 2048, 1365.33 and 1024.
    const float distances[5] = {3072.0f, 2730.6667f, 2048.0f, 1365.3334f, 1024.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(c.GetFarDistance(i), distances[i]) << i;
    EXPECT_EQ(c.GetPosition(), Vector3::Zero);
    EXPECT_EQ(c.GetRotation(), Quaternion::Identity);
    EXPECT_EQ(c.GetScale(), Vector3::One);
    EXPECT_FALSE(c.IsOrthographic());
    EXPECT_EQ(c.GetViewport(), Rect(0, 0, 0, 0));
    EXPECT_EQ(c.GetView(), Matrix4::Identity);
    EXPECT_EQ(c.GetProjection(), Matrix4::Identity);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(c.GetCorners()[i], Vector3::Zero);
    // The aspect starts at 1 although the default viewport is empty, so a projection built before
    // any SetViewport has a usable ratio.
    EXPECT_EQ(c.GetAspect(), 1.0f);
}

TEST(MathCameraTest, IsAGameClassThatHandlesNoMessage) {
    zrCamera c;
    EXPECT_EQ(c.GetTypeName(), u"zrCamera");
    EXPECT_EQ(c.GetTypeId(), IdentifierHash("zrCamera"));
    EXPECT_TRUE(c.IsA(IdentifierHash("zrCamera")));
    EXPECT_FALSE(c.IsA(IdentifierHash("zrEntityCamera")));
    const int32_t someMessage = IdentifierHash("zrUpdate");
    EXPECT_FALSE(c.HandlesMessage(someMessage));
    // A message the class does not handle returns 0 and must cope with a null second argument.
    EXPECT_EQ(c.HandleMessage(someMessage, nullptr, 0, 0), 0);
    EXPECT_EQ(c.GetOwner(), nullptr);
    EXPECT_EQ(c.GetId(), 0);
}

// SetFov takes radians, and the limits are 1 degree (0.01745) and 150 degrees (2.618). Passing 90
// as if it were degrees therefore ends at the upper limit. NaN fails every ordered comparison, so
// a plain min/max could let it through; here it has to become the lower limit.
TEST(MathCameraTest, FieldOfViewIsClampedToOneTo150Degrees) {
    const struct {
        float in, out;
    } cases[] = {
        {0.0f, 0.017453294f},
        {-1.0f, 0.017453294f},
        {3.0f, 2.617994f},
        {90.0f, 2.617994f},
        {1.0f, 1.0f},
        {kDegree, kDegree},
        {150.0f * kDegree, 150.0f * kDegree},
        {NAN, kDegree},
    };
    for (const auto& c : cases) {
        // A new camera for each case keeps the result from being a value left by the case before.
        zrCamera cam;
        cam.SetFov(c.in);
        EXPECT_FLOAT_EQ(cam.GetFov(), c.out) << c.in;
    }
}

TEST(MathCameraTest, ViewportSetsTheAspect) {
    zrCamera c;
    c.SetViewport(Rect(0, 0, 800, 600));
    EXPECT_FLOAT_EQ(c.GetAspect(), 1.3333334f);
    // The aspect comes from width over height, not from the right and bottom edges: (300 - 100) /
    // (450 - 50) = 0.5.
    c.SetViewport(Rect(100, 50, 300, 450));
    EXPECT_FLOAT_EQ(c.GetAspect(), 0.5f);
    // A window minimised to nothing keeps the last aspect rather than dividing by zero.
    c.SetViewport(Rect(0, 0, 0, 0));
    EXPECT_FLOAT_EQ(c.GetAspect(), 0.5f);
    EXPECT_EQ(c.GetViewport(), Rect(0, 0, 0, 0));
    c.SetAspect(2.5f);
    EXPECT_EQ(c.GetAspect(), 2.5f);
}

TEST(MathCameraTest, FarPlaneSetsTheFarDistances) {
    zrCamera c;
    c.SetFarPlane(240.0f);
    // The same fractions as for the default far plane, now of 240: 3/8 gives 90 and 1/8 gives 30.
    // SetFarPlane alone must refresh them, with no update call.
    const float distances[5] = {90.0f, 80.0f, 60.0f, 40.0f, 30.0f};
    for (int i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ(c.GetFarDistance(i), distances[i]) << i;
}

TEST(MathCameraTest, IdentityCameraLooksDownMinusZ) {
    const zrCamera c = MakeCamera();
    // The view ends in a half turn about Y, which negates x and z. A point ahead at world -Z so
    // gets a positive view depth, and world +X becomes view -X, the left side of the screen.
    EXPECT_TRUE(Near(c.GetView(), MakeMatrix({{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}, {0, 0, 0, 1}})));
    EXPECT_TRUE(Near(c.GetFrustum().eyePlane.normal, {0, 0, -1}));
    EXPECT_EQ(c.GetFrustum().eyePlane.d, 0.0f);
    EXPECT_EQ(c.GetFrustum().eyePlane.absNormal, Vector3(0, 0, 1));

    // Moved: the translation goes through the half turn; the eye plane passes through the eye.
    const zrCamera moved = MakeCamera({1, 2, 3});
    EXPECT_TRUE(Near(moved.GetView().GetTranslation(), {1, -2, 3}));
    // A plane stores d = dot(normal, point on the plane), here (0, 0, -1) · (1, 2, 3) = -3, so the
    // signed distance of a point p is dot(normal, p) - d.
    EXPECT_FLOAT_EQ(moved.GetFrustum().eyePlane.d, -3.0f);
    EXPECT_EQ(moved.GetFrustum().eye, Vector3(1, 2, 3));
}

// The view multiplies row vectors by the rotation, so column two gives a point's z before the
// final half turn negates it. The rotation thus carries world directions into the camera's frame,
// which is why a quarter turn about +Y looks along +X and not -X.
TEST(MathCameraTest, ViewingDirectionIsMinusColumnTwoOfTheRotation) {
    Quaternion yaw;
    yaw.PostRotateY(kHalfPi);
    const struct {
        const char* what;
        Quaternion rotation;
        Vector3 forward;
    } cases[] = {
        {"identity", Quaternion::Identity, {0, 0, -1}},
        {"quarter turn about +Y", yaw, {1, 0, 0}},
        {"quarter turn about +X", Quaternion::FromAxisAngle(Vector3::UnitX, kHalfPi), {0, -1, 0}},
        {"half turn about +Y", Quaternion::FromAxisAngle(Vector3::UnitY, kPi), {0, 0, 1}},
    };
    const Vector3 eye(5, -2, 7);
    for (const auto& c : cases) {
        const zrCamera cam = MakeCamera(eye, c.rotation);
        EXPECT_TRUE(Near(cam.GetFrustum().eyePlane.normal, c.forward)) << c.what;
        EXPECT_NEAR(cam.GetFrustum().eyePlane.d, Vector3::Dot(c.forward, eye), 1e-5f) << c.what;
        // A point straight ahead lands in the middle of the screen.
        EXPECT_TRUE(Near(cam.ProjectToScreen(eye + c.forward * 10.0f), {400, 300}, 1e-3f)) << c.what;
    }
}

// With row vectors the leftmost matrix acts first, so a world point is scaled before the eye is
// subtracted. With this scale and eye it is (0.5, 2/3, 0.75), not the eye itself, that lands on
// the view origin. Reordering the product would change where a scaled camera stands.
TEST(MathCameraTest, ViewAppliesScaleThenEyeThenRotation) {
    const Quaternion q = SomeRotation();
    const Vector3 eye(1, 2, 3), scale(2, 3, 4);
    Matrix4 expected = Matrix4::Scaling(scale) * Matrix4::Translation(-eye) * Matrix4::Rotation(q) *
                       Matrix4::AxisRotation(Vector3::UnitY, kPi);
    EXPECT_TRUE(Near(zrCamera::BuildViewMatrix(eye, q, scale), expected));
    // With unit scale the view is rigid and the eye maps to the origin.
    const Matrix4 v = zrCamera::BuildViewMatrix(eye, q, Vector3::One);
    EXPECT_TRUE(Near(Vector3::TransformPoint(eye, v), Vector3::Zero));
}

TEST(MathCameraTest, ProjectionMatrices) {
    zrCamera c;
    c.SetFov(kHalfPi);
    c.SetAspect(2.0f);
    c.SetNearPlane(1.0f);
    c.SetFarPlane(11.0f);
    c.UpdateProjection();
    // The y scale is 1 / tan(45°) = 1 and the x scale divides that by the aspect, 1 / 2. The depth
    // terms are 11 / (11 - 1) = 1.1 and -1 × 1.1, so after dividing by w, depth 1 maps to 0 and
    // depth 11 to (12.1 - 1.1) / 11 = 1.
    EXPECT_TRUE(Near(c.GetProjection(),
                     MakeMatrix({{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.1f, 1}, {0, 0, -1.1f, 0}})));

    c.SetOrthographic(true);
    c.SetOrthoSize(4.0f, 2.0f);
    c.SetFarPlane(5.0f);
    c.UpdateProjection();
    EXPECT_TRUE(c.IsOrthographic());
    EXPECT_EQ(c.GetFlags() & zrCamera::kFlagOrthographic, zrCamera::kFlagOrthographic);
    // The scales are 2 / 4 and 2 / 2, and depth uses 1 / (5 - 1) = 0.25 with offset -0.25. Depth 1
    // maps to 0 and depth 5 to 1 with w fixed at 1, so there is no perspective divide.
    EXPECT_TRUE(Near(c.GetProjection(),
                     MakeMatrix({{0.5f, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0.25f, 0}, {0, 0, -0.25f, 1}})));
    c.SetOrthographic(false);
    EXPECT_EQ(c.GetFlags(), 0);
}

TEST(MathCameraTest, FrustumPlanesOfTheIdentityCamera) {
    zrCamera c = MakeCamera();
    // A square viewport with a quarter-turn field of view puts each side plane at 45 degrees, so
    // the components of their normals are 0 or ±√½.
    c.SetViewport(Rect(0, 0, 100, 100));
    c.UpdateMatrices();
    const float h = 0.70710678f;
    // Normals point into the volume, in the order near, far, left, right, top, bottom. The near
    // plane keeps -z - 1 > 0, that is z < -1. The left plane keeps x < -z, so it bounds the world
    // +X side.
    const struct {
        Vector3 normal;
        float d;
    } expected[6] = {{{0, 0, -1}, 1}, {{0, 0, 1}, -100}, {{-h, 0, -h}, 0},
                     {{h, 0, -h}, 0}, {{0, -h, -h}, 0},  {{0, h, -h}, 0}};
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(Near(c.GetFrustum().planes[i].normal, expected[i].normal)) << "plane " << i;
        EXPECT_NEAR(c.GetFrustum().planes[i].d, expected[i].d, 5e-3f) << "plane " << i;
    }
}

TEST(MathCameraTest, CullsBoxesAgainstTheViewVolume) {
    Quaternion yaw;
    yaw.PostRotateY(kHalfPi);
    const zrCamera ahead = MakeCamera();                   // looking along -Z from the origin
    const zrCamera turned = MakeCamera({100, 0, 0}, yaw);  // looking along +X from (100, 0, 0)
    // At depth 10 the half width is 10 × 4/3 = 13.3, so the box reaching in from x = 9 is kept
    // while the one starting at x = 49 is culled. The box between the eye and the near plane ends
    // at z = -0.9, just short of the plane at -1.
    const struct {
        const char* what;
        const zrCamera* camera;
        Vector3 centre, half;
        bool visible;
    } cases[] = {
        {"in front", &ahead, {0, 0, -10}, {1, 1, 1}, true},
        {"behind", &ahead, {0, 0, 10}, {1, 1, 1}, false},
        {"beyond the far plane", &ahead, {0, 0, -200}, {1, 1, 1}, false},
        {"cut by the far plane", &ahead, {0, 0, -100.5f}, {1, 1, 1}, true},
        {"cut by the near plane", &ahead, {0, 0, 0}, {2, 2, 2}, true},
        {"between the eye and the near plane", &ahead, {0, 0, -0.4f}, {0.5f, 0.5f, 0.5f}, false},
        {"off to world +X", &ahead, {50, 0, -10}, {1, 1, 1}, false},
        {"off to world -X", &ahead, {-50, 0, -10}, {1, 1, 1}, false},
        {"above", &ahead, {0, 50, -10}, {1, 1, 1}, false},
        {"below", &ahead, {0, -50, -10}, {1, 1, 1}, false},
        {"reaching in from the side", &ahead, {15, 0, -10}, {6, 1, 1}, true},
        {"turned: in front", &turned, {110, 0, 0}, {1, 1, 1}, true},
        {"turned: behind", &turned, {90, 0, 0}, {1, 1, 1}, false},
        {"turned: off to the side", &turned, {110, 0, 50}, {1, 1, 1}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.camera->GetFrustum().IntersectsBox(c.centre, c.half), c.visible) << c.what;
}

TEST(MathCameraTest, ProjectsWorldPointsToViewportPixels) {
    // Half the visible width at depth 10: 10 × tan(45°) × 4/3. A point that far to the side lands
    // exactly on the viewport's edge.
    const float third = 40.0f / 3.0f;
    // Screen y grows downwards and world +X goes to the left, so +10 in y gives row 0 and +13.3 in
    // x gives column 0. For (0, 5, -20) the slope is 5 / 20, and 300 - 0.25 × 300 = 225.
    const struct {
        Vector3 world;
        Vector2 screen;
    } cases[] = {
        {{0, 0, -10}, {400, 300}},      {{0, 10, -10}, {400, 0}},    {{0, -10, -10}, {400, 600}},
        {{-third, 0, -10}, {800, 300}}, {{third, 0, -10}, {0, 300}}, {{0, 5, -20}, {400, 225}},
    };
    zrCamera c = MakeCamera();
    zrCamera offset = MakeCamera();
    offset.SetViewport(Rect(100, 50, 900, 650));  // same size: positions are relative to its corner
    offset.UpdateMatrices();
    for (const auto& p : cases) {
        EXPECT_TRUE(Near(c.ProjectToScreen(p.world), p.screen, 1e-3f)) << p.world;
        EXPECT_TRUE(Near(offset.ProjectToScreen(p.world), p.screen, 1e-3f)) << p.world;
    }
}

TEST(MathCameraTest, ScreenToWorldIsTheInverseOnTheNearPlane) {
    const Vector3 eye(5, 1, -3);
    const zrCamera c = MakeCamera(eye, SomeRotation(), 2.0f, 1000.0f);
    const ClipPlane& eyePlane = c.GetFrustum().eyePlane;
    const Vector2 screens[] = {{0, 0}, {800, 600}, {400, 300}, {123.5f, 456.25f}, {799, 1}};
    for (const Vector2& s : screens) {
        const Vector3 w = c.ScreenToWorld(s);
        // Depth is measured along the viewing direction, not along the ray, so corner pixels have
        // the same eye-plane distance as the centre: the near distance, 2.
        EXPECT_NEAR(eyePlane.Distance(w), 2.0f, 1e-4f) << s;
        EXPECT_TRUE(Near(c.ProjectToScreen(w), s, 1e-2f)) << s;
    }
    // A world point in view comes back as the point where its ray from the eye meets the near plane.
    const Vector3 forward = eyePlane.normal;
    const Vector3 points[] = {eye + forward * 50.0f, eye + forward * 10.0f + Vector3(1, 2, 0.5f),
                              eye + forward * 300.0f + Vector3(-40, 10, 20)};
    for (const Vector3& p : points) {
        const Vector3 ray = p - eye;
        // Similar triangles: scaling the ray by near / depth brings it to the near plane. The
        // point 50 ahead is scaled by 2 / 50 and ends 2 ahead of the eye.
        const Vector3 expected = eye + ray * (2.0f / Vector3::Dot(ray, forward));
        EXPECT_TRUE(Near(c.ScreenToWorld(c.ProjectToScreen(p)), expected, 1e-3f)) << p;
    }
}

TEST(MathCameraTest, DegenerateViewportGivesFiniteResults) {
    zrCamera c = MakeCamera({1, 2, 3});
    c.SetViewport(Rect(0, 0, 0, 0));
    c.UpdateMatrices();
    // An empty viewport has no pixel size to divide by, so ScreenToWorld falls back to the eye
    // position.
    EXPECT_EQ(c.ScreenToWorld({10, 10}), Vector3(1, 2, 3));
    // The test fixes only that the result is finite; callers get no particular pixel from an empty
    // viewport.
    const Vector2 s = c.ProjectToScreen({0, 0, -10});
    EXPECT_TRUE(std::isfinite(s.x) && std::isfinite(s.y));
    // A point in the eye plane has no finite projection; it lands far off screen, not on NaN.
    const zrCamera d = MakeCamera();
    const Vector2 side = d.ProjectToScreen({5, 0, 0});
    EXPECT_TRUE(std::isfinite(side.x) && std::isfinite(side.y));
    EXPECT_FALSE(RectF({0, 0, 800, 600}).Contains(side));
}

TEST(MathCameraTest, ProjectBoxToScreen) {
    const zrCamera c = MakeCamera();
    BoundingBox box;
    box.centre = {0, 0, -10};
    box.halfExtents = {1, 1, 0};
    const RectF r = c.ProjectBoxToScreen(box);
    // One unit at depth 10 covers 300 / 10 = 30 pixels on both axes, since 400 / (4/3) is also
    // 300. The flat box so spans 400 ± 30 by 300 ± 30.
    EXPECT_NEAR(r.left, 370.0f, 1e-3f);
    EXPECT_NEAR(r.top, 270.0f, 1e-3f);
    EXPECT_NEAR(r.right, 430.0f, 1e-3f);
    EXPECT_NEAR(r.bottom, 330.0f, 1e-3f);

    // A deep box in front: the near face is larger on screen and decides the rectangle.
    box.centre = {2, -1, -15};
    box.halfExtents = {1, 1, 5};
    const RectF deep = c.ProjectBoxToScreen(box);
    // World +X maps to smaller screen x, so the box's minimum corner is not the rectangle's left
    // edge. The results have to be sorted to keep left <= right and top <= bottom.
    EXPECT_LE(deep.left, deep.right);
    EXPECT_LE(deep.top, deep.bottom);
    Vector3 corners[8];
    box.GetCorners(corners);
    // All eight corners matter: the x = 1 side lands at 370 on the near face but at 385 on the far
    // face, so the near face alone would not enclose the box.
    for (const Vector3& corner : corners) {
        const Vector2 s = c.ProjectToScreen(corner);
        EXPECT_GE(s.x, deep.left);
        EXPECT_LE(s.x, deep.right);
        EXPECT_GE(s.y, deep.top);
        EXPECT_LE(s.y, deep.bottom);
    }
    // The left edge is 400 - 300 × 3/10 = 310 and the bottom edge is 300 + 300 × 2/10 = 360, both
    // from the face at depth 10.
    EXPECT_NEAR(deep.left, c.ProjectToScreen({3, 0, -10}).x, 1e-3f);
    EXPECT_NEAR(deep.bottom, c.ProjectToScreen({3, -2, -10}).y, 1e-3f);
}

// The expected place of one entry of GetCorners: the viewport corner it projects to, and whether
// it lies at the far or the near distance.
struct CornerCase {
    Vector2 screen;
    bool onFarPlane;
};

// GetCorners returns offsets from the eye along world axes. Their dot product with the viewing
// direction is therefore the depth directly, but the camera position has to be added before
// projecting them.
void ExpectCornersOnTheVolume(const zrCamera& c, const CornerCase (&expected)[8], const char* what) {
    const Vector3 forward = c.GetFrustum().eyePlane.normal;
    for (int i = 0; i < 8; ++i) {
        const Vector3 corner = c.GetCorners()[i];
        const float depth = expected[i].onFarPlane ? c.GetFarPlane() : c.GetNearPlane();
        EXPECT_NEAR(Vector3::Dot(corner, forward), depth, 1e-3f) << what << ", corner " << i;
        EXPECT_TRUE(Near(c.ProjectToScreen(c.GetPosition() + corner), expected[i].screen, 1e-2f))
            << what << ", corner " << i;
    }
}

TEST(MathCameraTest, PerspectiveCornersAreTheCornersOfTheViewVolume) {
    // Near corners come first, then far ones, each running bottom left, top left, top right,
    // bottom right.
    const CornerCase expected[8] = {{{0, 600}, false},   {{0, 0}, false},   {{800, 0}, false},
                                    {{800, 600}, false}, {{0, 600}, true},  {{0, 0}, true},
                                    {{800, 0}, true},    {{800, 600}, true}};
    const zrCamera plain = MakeCamera({3, 4, 5}, Quaternion::Identity, 2.0f, 50.0f);
    // Hand-computed: near 2 along -Z, half width 2 × 4/3 × tan(45°) to camera-left (world +X),
    // half height 2 down.
    EXPECT_TRUE(Near(plain.GetCorners()[0], {8.0f / 3, -2, -2}));
    // Corner 6 is the far top right: half width 50 × 4/3 = 200/3 towards world -X and half height
    // 50 up. The eye (3, 4, 5) does not appear because corners are relative to it.
    EXPECT_TRUE(Near(plain.GetCorners()[6], {-200.0f / 3, 50, -50}, 1e-4f));
    ExpectCornersOnTheVolume(plain, expected, "identity");
    ExpectCornersOnTheVolume(MakeCamera({-7, 0, 1}, SomeRotation(), 0.5f, 300.0f), expected, "turned");

    // The expected pixels stay the same for a narrower field of view, because the volume's corners
    // always project to the viewport's corners; only the offsets shrink.
    zrCamera narrow = MakeCamera();
    narrow.SetFov(20 * kDegree);
    narrow.SetViewport(Rect(0, 0, 800, 600));
    narrow.UpdateMatrices();
    ExpectCornersOnTheVolume(narrow, expected, "narrow");
}

TEST(MathCameraTest, OrthographicCornersAreTheCornersOfTheViewVolume) {
    zrCamera c = MakeCamera({1, 1, 1}, SomeRotation(), 1.0f, 5.0f);
    c.SetOrthographic(true);
    c.SetOrthoSize(4.0f, 2.0f);
    c.UpdateMatrices();
    // The orthographic order differs from the perspective one: bottom left, bottom right, top
    // right, top left. Code that picks corners by index has to take the projection mode into
    // account.
    const CornerCase expected[8] = {{{0, 600}, false}, {{800, 600}, false}, {{800, 0}, false},
                                    {{0, 0}, false},   {{0, 600}, true},    {{800, 600}, true},
                                    {{800, 0}, true},  {{0, 0}, true}};
    ExpectCornersOnTheVolume(c, expected, "orthographic");
}

TEST(MathCameraTest, CopyKeepsEveryFieldButNotTheRegistration) {
    // The values differ from the defaults, so a field missed by the copy shows up as a mismatch.
    // The second UpdateMatrices brings the changed scale into the cached matrices before copying.
    zrCamera a = MakeCamera({1, 2, 3}, SomeRotation(), 0.5f, 900.0f);
    a.SetScale({1, 1, 2});
    a.SetOrthoSize(8, 6);
    a.SetId(42);
    a.UpdateMatrices();
    // The copy never calls UpdateMatrices, so its matrices, planes and corners can match only if
    // the derived state is copied too. The id is the exception and goes back to 0.
    const zrCamera b(a);
    EXPECT_EQ(b.GetId(), 0);
    EXPECT_EQ(b.GetPosition(), a.GetPosition());
    EXPECT_EQ(b.GetRotation(), a.GetRotation());
    EXPECT_EQ(b.GetScale(), a.GetScale());
    EXPECT_EQ(b.GetFov(), a.GetFov());
    EXPECT_EQ(b.GetAspect(), a.GetAspect());
    EXPECT_EQ(b.GetNearPlane(), a.GetNearPlane());
    EXPECT_EQ(b.GetFarPlane(), a.GetFarPlane());
    EXPECT_EQ(b.GetFarDistance(4), a.GetFarDistance(4));
    EXPECT_EQ(b.GetViewport(), a.GetViewport());
    EXPECT_EQ(b.GetView(), a.GetView());
    EXPECT_EQ(b.GetProjection(), a.GetProjection());
    EXPECT_EQ(b.GetOrthoWidth(), 8.0f);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(b.GetCorners()[i], a.GetCorners()[i]);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(b.GetFrustum().planes[i].normal, a.GetFrustum().planes[i].normal);
    EXPECT_EQ(b.GetFrustum().eyePlane.d, a.GetFrustum().eyePlane.d);
}

// A subclass's own field-of-view rule is reached through the base.
class WideOnlyCamera : public zrCamera {
public:
    // Raises angles below 1 radian to 1 and leaves the upper limit to the base class.
    void SetFov(float radians) override { zrCamera::SetFov(radians < 1.0f ? 1.0f : radians); }
};

TEST(MathCameraTest, SetFovAndUpdateMatricesAreVirtual) {
    WideOnlyCamera wide;
    zrCamera& base = wide;
    // 0.2 radians lies within the base class's own limits and would be kept there, so reading back
    // 1 proves that the override ran.
    base.SetFov(0.2f);
    EXPECT_EQ(base.GetFov(), 1.0f);
}

}  // namespace
}  // namespace zr
