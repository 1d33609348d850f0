/*
 * Checks quaternion products, rotation, conversion to and from matrices and axis-angle form, and
 * interpolation. The order rule matches the matrices: in p * q the left factor acts first, so
 * post-multiplying adds a turn about a world axis and pre-multiplying one about the object's own
 * axis. Many tests run over SampleRotations and compare with the matrix route, so the two forms
 * are held to one convention. Since q and -q are the same rotation, SameRotation is used where the
 * sign of the result is free, and Near where it is fixed.
 */
#include "core/math/quaternion.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/math/matrix.h"
#include "tests/core/math/test_helpers.h"

namespace zr {
namespace {

using test::Near;
using test::SameRotation;

constexpr float kS = 0.70710678f;  // sin and cos of 45 degrees

TEST(MathQuaternionTest, ProductMatchesHandComputedValues) {
    const Quaternion x90(kS, 0, 0, kS), y90(0, kS, 0, kS), z90(0, 0, kS, kS);
    // With the left factor acting first, i times j is -k, the reverse of the Hamilton product. In
    // the general case x = 4*5 + 1*8 + 3*6 - 2*7 = 32 and w = 4*8 - 1*5 - 2*6 - 3*7 = -6. Swapped
    // factors would give x = 24, so this case catches a wrong order.
    const struct {
        const char* what;
        Quaternion p, q, product;
    } cases[] = {
        {"identity first", Quaternion::Identity, y90, y90},
        {"identity last", y90, Quaternion::Identity, y90},
        {"x90 then y90", x90, y90, {0.5f, 0.5f, -0.5f, 0.5f}},
        {"y90 then x90", y90, x90, {0.5f, 0.5f, 0.5f, 0.5f}},
        {"z90 twice is a half turn", z90, z90, {0, 0, 1, 0}},
        {"pure i then pure j", {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -1, 0}},
        {"general", {1, 2, 3, 4}, {5, 6, 7, 8}, {32, 32, 56, -6}},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(Near(c.p * c.q, c.product)) << c.what;
        // The in-place form must use the old four components for every sum, since each output
        // depends on all of them.
        Quaternion r = c.p;
        r *= c.q;
        EXPECT_TRUE(Near(r, c.product)) << c.what << " (in place)";
    }
}

TEST(MathQuaternionTest, ProductOrderMatchesMatrixProduct) {
    const auto qs = test::SampleRotations();
    for (const Quaternion& p : qs) {
        for (const Quaternion& q : qs) {
            // Comparing matrices instead of quaternions leaves the sign out of it, because p and
            // -p build the same matrix.
            const Matrix4 composed = Matrix4::Rotation(p) * Matrix4::Rotation(q);
            EXPECT_TRUE(Near(Matrix4::Rotation(p * q), composed)) << p << " * " << q;
        }
    }
}

TEST(MathQuaternionTest, RotateAgreesWithTheRotationMatrix) {
    const Vector3 vectors[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, -2, 3.5f}};
    for (const Quaternion& q : test::SampleRotations()) {
        // TransformNormal leaves out translation, so it is the matrix counterpart of a pure
        // rotation.
        const Matrix4 r = Matrix4::Rotation(q);
        for (const Vector3& v : vectors)
            EXPECT_TRUE(Near(q.Rotate(v), Vector3::TransformNormal(v, r))) << q << " on " << v;
    }
}

TEST(MathQuaternionTest, PositiveAnglesTurnTheAxesTheLeftHandedWay) {
    // These rows pin down the sign of an angle: about +Y, x goes to -z and z goes to x. Negating
    // the axis has the same effect as negating the angle, as the rows about -X and +X show.
    const struct {
        Vector3 axis;
        float angle;
        Vector3 from, to;
    } cases[] = {
        {Vector3::UnitY, kHalfPi, {1, 0, 0}, {0, 0, -1}}, {Vector3::UnitY, kHalfPi, {0, 0, 1}, {1, 0, 0}},
        {Vector3::UnitY, -kHalfPi, {1, 0, 0}, {0, 0, 1}}, {Vector3::UnitZ, kHalfPi, {1, 0, 0}, {0, 1, 0}},
        {Vector3::UnitX, kHalfPi, {0, 1, 0}, {0, 0, 1}},  {{-1, 0, 0}, kHalfPi, {0, 1, 0}, {0, 0, -1}},
        {Vector3::UnitY, kPi, {1, 0, 0}, {-1, 0, 0}},
    };
    for (const auto& c : cases) {
        const Quaternion q = Quaternion::FromAxisAngle(c.axis, c.angle);
        EXPECT_TRUE(Near(q.Rotate(c.from), c.to)) << "about " << c.axis << " by " << c.angle;
        // The same turn is checked through the matrix and through RotationRows, so a sign error in
        // just one of the three forms is caught.
        EXPECT_TRUE(Near(Vector3::TransformNormal(c.from, Matrix4::Rotation(q)), c.to));
        EXPECT_TRUE(
            Near(Vector3::TransformNormal(c.from, RotationRows::FromAxisAngle(c.axis, c.angle)), c.to));
    }
}

TEST(MathQuaternionTest, PostRotateYQuarterTurnSendsXToMinusZ) {
    Quaternion q;
    // Starting from the identity, q becomes the plain quarter turn, and m keeps its zero
    // translation, so TransformPoint shows the rotation alone.
    q.PostRotateY(kHalfPi);
    Matrix4 m;
    m.SetRotation(q);
    EXPECT_TRUE(Near(Vector3::TransformPoint({1, 0, 0}, m), {0, 0, -1}));
}

TEST(MathQuaternionTest, NamedRotationsUseTheirAxesAndOrder) {
    // The start has no zero component and is not the identity. From the identity, pre- and
    // post-multiplying would give the same answer and a swapped order would pass.
    const Quaternion start = test::SampleRotations()[5];
    const float a = 0.7f;
    const struct {
        const char* what;
        // The entries are pointers to member functions, so each one is called on q through the .*
        // operator below.
        void (Quaternion::*op)(float);
        Quaternion expected;
    } cases[] = {
        {"PostRotateY", &Quaternion::PostRotateY, start * Quaternion::FromAxisAngle(Vector3::UnitY, a)},
        {"PostRotateZ", &Quaternion::PostRotateZ, start * Quaternion::FromAxisAngle(Vector3::UnitZ, a)},
        {"PostRotateNegX", &Quaternion::PostRotateNegX, start * Quaternion::FromAxisAngle({-1, 0, 0}, a)},
        {"PreRotateY", &Quaternion::PreRotateY, Quaternion::FromAxisAngle(Vector3::UnitY, a) * start},
    };
    for (const auto& c : cases) {
        Quaternion q = start;
        (q.*c.op)(a);
        EXPECT_TRUE(Near(q, c.expected)) << c.what;
    }
}

TEST(MathQuaternionTest, PostMultiplyTurnsAboutTheWorldAxisAndPreMultiplyAboutTheOwnAxis) {
    // An object pitched a quarter turn about X: its own +Z points along world -Y.
    const Quaternion pitched = Quaternion::FromAxisAngle(Vector3::UnitX, kHalfPi);
    ASSERT_TRUE(Near(pitched.Rotate(Vector3::UnitZ), {0, -1, 0}));

    // Turning about its own Z leaves its own Z where it was.
    Quaternion own = pitched;
    // The turn becomes the left factor and acts before the pitch. It leaves (0, 0, 1) alone, and
    // the pitch then carries that to -Y as before.
    own.PreMultiplyAxisAngle(Vector3::UnitZ, kHalfPi);
    EXPECT_TRUE(Near(own.Rotate(Vector3::UnitZ), {0, -1, 0}));

    // Turning about the world Z carries it from -Y to +X.
    Quaternion world = pitched;
    // Here the turn is the right factor and acts after the pitch, on a vector that already points
    // along world -Y.
    world.PostMultiplyAxisAngle(Vector3::UnitZ, kHalfPi);
    EXPECT_TRUE(Near(world.Rotate(Vector3::UnitZ), {1, 0, 0}));
    // ...and leaves whatever points along world Z there: here the object's own -Y.
    EXPECT_TRUE(Near(world.Rotate({0, -1, 0}), {0, 0, -1}));
    EXPECT_TRUE(Near(pitched.Rotate({0, -1, 0}), {0, 0, -1}));
}

TEST(MathQuaternionTest, FromMatrixRecoversTheRotation) {
    for (const Quaternion& q : test::SampleRotations()) {
        // FromMatrix may return either sign, since a matrix does not record it; SameRotation
        // accepts both. The two calls cover the Matrix4 and RotationRows inputs.
        EXPECT_TRUE(SameRotation(Quaternion::FromMatrix(Matrix4::Rotation(q)), q)) << q;
        EXPECT_TRUE(SameRotation(Quaternion::FromMatrix(RotationRows::FromQuaternion(q)), q)) << q;
    }
    // Half turns have a negative trace; their axes pick which diagonal element leads, with ties.
    const Vector3 axes[] = {Vector3::UnitX,
                            Vector3::UnitY,
                            Vector3::UnitZ,
                            Vector3(0.2f, 0.4f, 0.89f).Normalized(),  // m22 > m11 > m00
                            Vector3(0.2f, 0.89f, 0.4f).Normalized(),  // m11 leads
                            Vector3(0.4f, 0.2f, 0.89f).Normalized(),  // m22 > m00 > m11
                            Vector3(0.89f, 0.4f, 0.2f).Normalized(),  // m00 leads
                            Vector3(0.3f, 0.3f, 0.2f).Normalized()};  // m00 = m11
    // For a half turn about unit axis n, w is 0 and each diagonal element is 2 * n_i^2 - 1, so the
    // trace is -1. For (0.2, 0.4, 0.89) the diagonal is about -0.92, -0.68, 0.60. Dividing by w
    // would fail here, so the largest diagonal element has to lead.
    for (const Vector3& axis : axes) {
        const Quaternion q = Quaternion::FromAxisAngle(axis, kPi);
        const Quaternion back = Quaternion::FromMatrix(Matrix4::Rotation(q));
        EXPECT_TRUE(SameRotation(back, q)) << axis;
        // The length is held to a tighter bound than the components, as later products would build
        // up any error in it.
        EXPECT_NEAR(back.Length(), 1.0f, 1e-6f);
    }
}

TEST(MathQuaternionTest, FromMatrixReadsOnlyTheRotationPart) {
    const Quaternion q = test::SampleRotations()[6];
    Matrix4 m = Matrix4::Rotation(q);
    // The large offset would throw the result far off if row 3 were read.
    m.SetTranslation({100, -200, 300});
    EXPECT_TRUE(SameRotation(Quaternion::FromMatrix(m), q));
}

TEST(MathQuaternionTest, ConjugateAndScale) {
    const Quaternion q(1, -2, 3, -4);
    // Only x, y and z change sign; w keeps its own, even when negative. Scale multiplies all four
    // and returns a new value, so the result is in general no longer of unit length.
    EXPECT_EQ(q.Conjugate(), Quaternion(-1, 2, -3, -4));
    EXPECT_EQ(q.Scale(0.5f), Quaternion(0.5f, -1, 1.5f, -2));
    // For a unit quaternion the conjugate is the inverse rotation.
    const Quaternion u = test::SampleRotations()[7];
    EXPECT_TRUE(SameRotation(u * u.Conjugate(), Quaternion::Identity));
}

TEST(MathQuaternionTest, NormalizeSendsZeroToIdentity) {
    Quaternion q(0, 0, 0, 0);
    q.Normalize();
    EXPECT_EQ(q, Quaternion::Identity);
    // The length is 5, so the components become 3 / 5 and 4 / 5.
    Quaternion r(0, 3, 0, 4);
    r.Normalize();
    EXPECT_TRUE(Near(r, {0, 0.6f, 0, 0.8f}));
}

TEST(MathQuaternionTest, SlerpClampsTAndStaysUnitLength) {
    const Quaternion a = Quaternion::Identity;
    const Quaternion b = Quaternion::FromAxisAngle(Vector3::UnitZ, kHalfPi);
    // Values of t outside 0 to 1 return the nearer end instead of turning past it. Inside, the
    // angle grows evenly: t = 0.25 of a quarter turn is 22.5 degrees.
    const struct {
        float t;
        Quaternion expected;
    } cases[] = {
        {-5.0f, a},
        {0.0f, a},
        {0.5f, Quaternion::FromAxisAngle(Vector3::UnitZ, kHalfPi / 2)},
        {0.25f, Quaternion::FromAxisAngle(Vector3::UnitZ, kHalfPi / 4)},
        {1.0f, b},
        {3.0f, b},
    };
    for (const auto& c : cases) {
        const Quaternion r = QuaternionSlerpNormalized(a, b, c.t);
        EXPECT_TRUE(Near(r, c.expected)) << "t = " << c.t;
        EXPECT_NEAR(r.Length(), 1.0f, 1e-6f);
    }
}

TEST(MathQuaternionTest, SlerpTakesTheShorterArc) {
    // -b is the same rotation as b; the halfway point must still be the eighth turn, not the
    // three-eighths turn the long way round.
    const Quaternion a = Quaternion::Identity;
    const Quaternion b = Quaternion::FromAxisAngle(Vector3::UnitZ, kHalfPi);
    // The dot product of a and -b is about -0.707. A negative value means the inputs lie on
    // opposite halves of the sphere, and one has to be negated before blending. Either sign of the
    // result is accepted.
    const Quaternion half = QuaternionSlerpNormalized(a, -b, 0.5f);
    EXPECT_TRUE(SameRotation(half, Quaternion::FromAxisAngle(Vector3::UnitZ, kHalfPi / 2)));
}

TEST(MathQuaternionTest, SlerpOfNearlyEqualOrUnnormalisedInputsIsUnitLength) {
    const Quaternion a = Quaternion::FromAxisAngle(Vector3::UnitY, 0.3f);
    // The half angles differ by 0.00005, so the cosine between the inputs is about 1 - 1.25e-9,
    // which a float cannot tell from 1. Dividing by the sine of an angle recovered from it could
    // give 0 / 0.
    const Quaternion b = Quaternion::FromAxisAngle(Vector3::UnitY, 0.3001f);
    const Quaternion r = QuaternionSlerpNormalized(a, b, 0.5f);
    EXPECT_NEAR(r.Length(), 1.0f, 1e-6f);
    EXPECT_TRUE(Near(r, Quaternion::FromAxisAngle(Vector3::UnitY, 0.30005f)));
    // Lengths other than one come out normalised.
    const Quaternion s = QuaternionSlerpNormalized(a.Scale(3.0f), b.Scale(3.0f), 0.5f);
    EXPECT_NEAR(s.Length(), 1.0f, 1e-6f);
    // Two zero quaternions have no direction to interpolate: the identity, not NaN.
    EXPECT_EQ(QuaternionSlerpNormalized({0, 0, 0, 0}, {0, 0, 0, 0}, 0.5f), Quaternion::Identity);
}

TEST(MathQuaternionTest, ToAxisAngleGivesUnitAxisAndWrappedAngle) {
    // The angle is wrapped to at most half a turn either way: w = -kS means 270 degrees, which
    // comes back as -90 about the same axis. A quaternion that is too short, or one with no turn,
    // gives unit Z and angle 0. Longer ones are normalised first.
    const struct {
        const char* what;
        Quaternion q;
        Vector3 axis;
        float angle;
    } cases[] = {
        {"identity", Quaternion::Identity, {0, 0, 1}, 0.0f},
        {"zero", {0, 0, 0, 0}, {0, 0, 1}, 0.0f},
        {"below the length threshold", {0.0005f, 0, 0, 0.0005f}, {0, 0, 1}, 0.0f},
        {"negated identity", {0, 0, 0, -1}, {0, 0, 1}, 0.0f},
        {"three quarter turns about +Y", {0, kS, 0, -kS}, {0, 1, 0}, -kHalfPi},
        {"quarter turn about +X", {kS, 0, 0, kS}, {1, 0, 0}, kHalfPi},
        {"twice the length", {0, 2 * kS, 0, 2 * kS}, {0, 1, 0}, kHalfPi},
        {"half turn about Z", {0, 0, 1, 0}, {0, 0, 1}, kPi},
    };
    for (const auto& c : cases) {
        Vector3 axis;
        // No case expects -99, so an angle that is never written fails the check.
        float angle = -99.0f;
        QuaternionToAxisAngle(c.q, &axis, &angle);
        EXPECT_TRUE(Near(axis, c.axis, 1e-5f)) << c.what;
        EXPECT_NEAR(angle, c.angle, 1e-5f) << c.what;
    }
}

TEST(MathQuaternionTest, ToAxisAngleRoundTripsFromAxisAngle) {
    const Vector3 axis = Vector3(1, -2, 2).Normalized();
    // For -0.001, w is about 1 - 1.25e-7, roughly two float steps below 1, so an angle taken from
    // w is coarse. The product check below allows 2e-4 for this reason.
    const float angles[] = {-3.0f, -1.0f, -0.001f, 0.5f, 2.0f, 3.1f};
    for (float a : angles) {
        Vector3 outAxis;
        float outAngle = 0;
        QuaternionToAxisAngle(Quaternion::FromAxisAngle(axis, a), &outAxis, &outAngle);
        EXPECT_NEAR(outAxis.Length(), 1.0f, 1e-5f);
        // Either (axis, a) or (-axis, -a).
        EXPECT_TRUE(Near(outAxis * outAngle, axis * a, 2e-4f)) << "angle " << a;
        EXPECT_LE(std::fabs(outAngle), kPi);
    }
}

TEST(MathQuaternionTest, ToAxisAngleNeverProducesNaNForRoundedUnitQuaternions) {
    // w a hair above 1 after rounding.
    Vector3 axis;
    float angle = 0;
    // The arc cosine of a value above 1 is NaN, so w has to be brought into range first. The small
    // x part must still yield a unit axis.
    QuaternionToAxisAngle({1e-4f, 0, 0, 1.0000001f}, &axis, &angle);
    EXPECT_FALSE(std::isnan(angle));
    EXPECT_TRUE(Near(axis, {1, 0, 0}));
}

}  // namespace
}  // namespace zr
