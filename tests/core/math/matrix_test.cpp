/*
 * Checks 4x4 matrices and rotation rows against hand-worked values, and against a second route to
 * the same result where there is one. Points are row vectors placed to the left of the matrix, so
 * the left factor of a product acts first and row 3 holds the translation. kZ90Moved is the shared
 * starting matrix; its small integers let many results be compared exactly, while Near covers
 * results that go through sines, cosines or divisions. Plain products supply the expected values
 * for the in-place rotation calls, so a broken product makes those tests fail too.
 */
#include "core/math/matrix.h"

#include <gtest/gtest.h>

#include "tests/core/math/test_helpers.h"

namespace zr {
namespace {

using test::MakeMatrix;
using test::Near;

// A quarter turn about Z (x -> y, y -> -x) followed by a translation, written out exactly.
const Matrix4 kZ90Moved = MakeMatrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}});

TEST(MathMatrixTest, ProductAppliesTheLeftFactorFirst) {
    Matrix4 scale = Matrix4::Scaling({2, 2, 2});
    Matrix4 move = Matrix4::Translation({1, 0, 0});
    const Vector3 p(1, 1, 1);
    // scale * move takes (1, 1, 1) to (2, 2, 2) and then to (3, 2, 2). With the factors swapped
    // the point moves to (2, 1, 1) first, so the step of 1 is doubled as well.
    EXPECT_EQ(Vector3::TransformPoint(p, scale * move), Vector3(3, 2, 2));
    EXPECT_EQ(Vector3::TransformPoint(p, move * scale), Vector3(4, 2, 2));

    const Matrix4 a = MakeMatrix({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    const Matrix4 b = MakeMatrix({{0, 1, 0, 0}, {1, 0, 0, 0}, {0, 0, 0, 1}, {0, 0, 1, 0}});
    // b swaps columns 0-1 and 2-3 of a.
    EXPECT_EQ(a * b, MakeMatrix({{2, 1, 4, 3}, {6, 5, 8, 7}, {10, 9, 12, 11}, {14, 13, 16, 15}}));
    // The in-place product must work from the old elements of c: each result element needs a whole
    // old row, so writing one back early would spoil the next.
    Matrix4 c = a;
    c *= b;
    EXPECT_EQ(c, a * b);
}

TEST(MathMatrixTest, TranslateAndScaleMultiplyOnTheRight) {
    // A pixel-to-clip mapping for an 800 x 600 screen: scale, then move.
    Matrix4 m;
    // m starts as the identity and each call adds its factor on the right. Pixel x = 800 becomes
    // 800 / 400 = 2, then 2 - 1 = 1; y = 600 becomes -2, then -1. Calling Translate first would
    // scale the offset too.
    m.Scale({1.0f / 400, -1.0f / 300, 1});
    m.Translate({-1, 1, 0});
    const struct {
        Vector3 pixel, clip;
    } cases[] = {{{0, 0, 0}, {-1, 1, 0}}, {{800, 600, 0}, {1, -1, 0}}, {{400, 300, 0.5f}, {0, 0, 0.5f}}};
    for (const auto& c : cases)
        EXPECT_TRUE(Near(Vector3::TransformPoint(c.pixel, m), c.clip)) << c.pixel;

    // Scaling after a translation scales the translation too.
    Matrix4 n = Matrix4::Translation({1, 2, 3});
    n.Scale({2, 3, 4});
    EXPECT_EQ(n.GetTranslation(), Vector3(2, 6, 12));
}

TEST(MathMatrixTest, SetRotationWritesRowsZeroToTwoOnly) {
    Matrix4 m = kZ90Moved;
    const Quaternion q = Quaternion::FromAxisAngle(Vector3::UnitY, kHalfPi);
    // The quarter turn about Y sends x to -z and z to x, which gives rows 0 and 2 of the expected
    // matrix. Row 3 must still hold the old (1, 2, 3, 1).
    m.SetRotation(q);
    EXPECT_TRUE(Near(m, MakeMatrix({{0, 0, -1, 0}, {0, 1, 0, 0}, {1, 0, 0, 0}, {1, 2, 3, 1}})));
}

TEST(MathMatrixTest, SetRotationTranslationAndSetAxisRotation) {
    // The nines show that all sixteen elements get written, the last column and the corner
    // included; one left alone would stay 9.
    Matrix4 m = MakeMatrix({{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}});
    m.SetRotationTranslation(RotationRows::FromMatrix(kZ90Moved), {1, 2, 3});
    EXPECT_EQ(m, kZ90Moved);

    Matrix4 a = MakeMatrix({{9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}});
    // This route computes a sine and cosine of a rounded quarter turn, so it needs Near where the
    // copied rows above compare exactly.
    a.SetAxisRotation(Vector3::UnitZ, kHalfPi, {1, 2, 3});
    EXPECT_TRUE(Near(a, kZ90Moved));
}

TEST(MathMatrixTest, RotationsOnEitherSide) {
    const Vector3 axis = Vector3::UnitY;
    const float angle = kHalfPi;
    const Matrix4 r = Matrix4::AxisRotation(axis, angle);
    const struct {
        const char* what;
        // A plain function pointer only accepts lambdas without captures, so each one spells out
        // the axis and angle instead of using the locals above. They must stay equal to those
        // locals, because r is built from them.
        void (*apply)(Matrix4*);
        Matrix4 expected;
    } cases[] = {
        {"MultiplyMatrixByAxisRotation",
         [](Matrix4* m) { MultiplyMatrixByAxisRotation(m, Vector3::UnitY, kHalfPi); }, kZ90Moved * r},
        {"MultiplyMatrixByYRotation", [](Matrix4* m) { MultiplyMatrixByYRotation(m, kHalfPi); },
         kZ90Moved * r},
        {"PreMultiplyAxisRotation", [](Matrix4* m) { m->PreMultiplyAxisRotation(Vector3::UnitY, kHalfPi); },
         r * kZ90Moved},
        {"PreRotateAxisAngle", [](Matrix4* m) { m->PreRotateAxisAngle(Vector3::UnitY, kHalfPi); },
         r * kZ90Moved},
    };
    for (const auto& c : cases) {
        // Each case starts from a fresh copy, since apply changes the matrix in place.
        Matrix4 m = kZ90Moved;
        c.apply(&m);
        EXPECT_TRUE(Near(m, c.expected)) << c.what;
    }

    // Multiplying on the right turns the translation too: (1, 2, 3) about Y by a quarter turn.
    Matrix4 right = kZ90Moved;
    MultiplyMatrixByAxisRotation(&right, axis, angle);
    EXPECT_TRUE(Near(right.GetTranslation(), {3, 2, -1}));
    // Multiplying on the left keeps it.
    Matrix4 left = kZ90Moved;
    // Row 3 of a pure rotation is (0, 0, 0, 1), so with the rotation on the left, row 3 of the
    // product is simply row 3 of the old matrix.
    left.PreMultiplyAxisRotation(axis, angle);
    EXPECT_TRUE(Near(left.GetTranslation(), {1, 2, 3}));
}

TEST(MathMatrixTest, RotateAxisAngleKeepsTheTranslationRow) {
    Matrix4 m = kZ90Moved;
    // This multiplies on the right like MultiplyMatrixByAxisRotation but leaves the position
    // alone. The full product would turn (1, 2, 3) into (3, 2, -1), so the expected matrix has its
    // translation put back.
    m.RotateAxisAngle(Vector3::UnitY, kHalfPi);
    Matrix4 expected = kZ90Moved * Matrix4::AxisRotation(Vector3::UnitY, kHalfPi);
    expected.SetTranslation({1, 2, 3});
    EXPECT_TRUE(Near(m, expected));
}

TEST(MathMatrixTest, MultiplyRotationIgnoresTranslationAndMixesTypes) {
    const Matrix4 a = kZ90Moved;
    Matrix4 b = Matrix4::AxisRotation(Vector3::UnitX, 0.4f);
    // Both inputs carry a translation while the expected value is built without any, so a leak
    // from either side would need to show up in the compared rows to matter; the three calls cover
    // each mix of argument types tested here.
    b.SetTranslation({5, 6, 7});
    const RotationRows expected =
        RotationRows::FromMatrix(MakeMatrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}) *
                                 Matrix4::AxisRotation(Vector3::UnitX, 0.4f));
    EXPECT_TRUE(Near(Matrix4::MultiplyRotation(a, b), expected));
    EXPECT_TRUE(Near(Matrix4::MultiplyRotation(RotationRows::FromMatrix(a), b), expected));
    EXPECT_TRUE(Near(Matrix4::MultiplyRotation(a, RotationRows::FromMatrix(b)), expected));
}

TEST(MathMatrixTest, Transposes) {
    const Matrix4 a = MakeMatrix({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
    EXPECT_EQ(a.Transposed(), MakeMatrix({{1, 5, 9, 13}, {2, 6, 10, 14}, {3, 7, 11, 15}, {4, 8, 12, 16}}));
    // Only the 3x3 part is transposed: row 0 becomes 1, 5, 9, and neither 4, 8, 12 from the last
    // column nor 13, 14, 15 from the last row gets in.
    const RotationRows t = a.TransposedRotation();
    const RotationRows expected =
        RotationRows::FromMatrix(MakeMatrix({{1, 5, 9, 0}, {2, 6, 10, 0}, {3, 7, 11, 0}, {0, 0, 0, 1}}));
    EXPECT_TRUE(Near(t, expected));
    EXPECT_TRUE(Near(RotationRows::FromMatrix(kZ90Moved).Transposed(), kZ90Moved.TransposedRotation()));
}

TEST(MathMatrixTest, InverseRigidMatchesHandComputedValues) {
    const Matrix4 inv = kZ90Moved.InverseRigid();
    // The rotation part is transposed and the new translation is the negated old one turned by
    // that transpose: (-1, -2, -3) goes to (-2, 1, -3).
    EXPECT_EQ(inv, MakeMatrix({{0, -1, 0, 0}, {1, 0, 0, 0}, {0, 0, 1, 0}, {-2, 1, -3, 1}}));
    const Vector3 p(5, 6, 7);
    const Vector3 moved = Vector3::TransformPoint(p, kZ90Moved);
    // (5, 6, 7) turns to (-6, 5, 7) and moves by (1, 2, 3) to (-5, 7, 10). Small integers keep
    // both directions exact.
    EXPECT_EQ(moved, Vector3(-5, 7, 10));
    EXPECT_EQ(Vector3::TransformPoint(moved, inv), p);

    // A general rigid transform and its inverse compose to the identity either way round.
    Matrix4 m = Matrix4::Rotation(test::SampleRotations()[6]);
    m.SetTranslation({-4, 0.5f, 12});
    EXPECT_TRUE(Near(m * m.InverseRigid(), Matrix4::Identity));
    EXPECT_TRUE(Near(m.InverseRigid() * m, Matrix4::Identity));
}

TEST(MathMatrixTest, GeneralInverseMatchesHandComputedValues) {
    // In the first case the inverse translation is the negated one divided by the scale: -1 / 2,
    // -2 / 4 and -3 / 0.5. The perspective case has a last column other than 0, 0, 0, 1, so it
    // needs the full 4x4 inverse; its lower right block has determinant 1.1.
    const struct {
        const char* what;
        Matrix4 m, inverse;
    } cases[] = {
        {"scale and move", MakeMatrix({{2, 0, 0, 0}, {0, 4, 0, 0}, {0, 0, 0.5f, 0}, {1, 2, 3, 1}}),
         MakeMatrix({{0.5f, 0, 0, 0}, {0, 0.25f, 0, 0}, {0, 0, 2, 0}, {-0.5f, -0.5f, -6, 1}})},
        // Perspective, quarter-turn field of view, aspect 1, near 1, far 11.
        {"perspective", MakeMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1.1f, 1}, {0, 0, -1.1f, 0}}),
         MakeMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, -1 / 1.1f}, {0, 0, 1, 1}})},
        {"rigid", kZ90Moved, kZ90Moved.InverseRigid()},
    };
    for (const auto& c : cases) {
        Matrix4 inv;
        ASSERT_TRUE(c.m.Inverse(&inv)) << c.what;
        EXPECT_TRUE(Near(inv, c.inverse)) << c.what;
    }
}

TEST(MathMatrixTest, GeneralInverseComposesToIdentity) {
    // The second matrix has zeros on most of its diagonal, so an elimination without row swaps
    // would divide by zero. The third mixes scales of 100 and 0.01, which magnifies rounding; the
    // checks below therefore allow 1e-4 instead of the default tolerance.
    const Matrix4 matrices[] = {
        MakeMatrix({{3, 1, -2, 0.5f}, {0.25f, 4, 1, -1}, {2, -1, 5, 0}, {1, 2, 3, 2}}),
        MakeMatrix({{0, 0, 1, 0}, {1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 0, 1}}),
        Matrix4::Scaling({100, 0.01f, 7}) * Matrix4::AxisRotation(Vector3(1, 1, 0).Normalized(), 2.0f),
    };
    for (const Matrix4& m : matrices) {
        Matrix4 inv;
        ASSERT_TRUE(m.Inverse(&inv));
        EXPECT_TRUE(Near(m * inv, Matrix4::Identity, 1e-4f));
        EXPECT_TRUE(Near(inv * m, Matrix4::Identity, 1e-4f));
    }
}

TEST(MathMatrixTest, SingularMatrixHasNoInverse) {
    const Matrix4 singular[] = {
        MakeMatrix({{1, 2, 3, 4}, {2, 4, 6, 8}, {0, 0, 1, 0}, {0, 0, 0, 1}}),  // two parallel rows
        MakeMatrix({{0, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}),  // a zero row
        MakeMatrix({{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
    };
    for (const Matrix4& m : singular) {
        // Both outputs start with values a failure must treat differently: out has to survive
        // untouched, while det has to change from -1 to exactly 0.
        Matrix4 out = kZ90Moved;
        float det = -1;
        EXPECT_FALSE(m.Inverse(&out, &det));
        EXPECT_EQ(det, 0.0f);
        EXPECT_EQ(out, kZ90Moved) << "a failed inverse leaves the output alone";
    }
    // The matrix is lower triangular, so the determinant is the product of the diagonal, 2 * 3 * 4
    // * 1, and the nines add nothing.
    EXPECT_FLOAT_EQ(MakeMatrix({{2, 0, 0, 0}, {0, 3, 0, 0}, {0, 0, 4, 0}, {9, 9, 9, 1}}).Determinant(),
                    24.0f);
}

TEST(MathMatrixTest, OrientationFromDirection) {
    // The right row is up × dir, normalised, with up = (0, 1, 0). For +X that is (0, 0, -1), and
    // dir × right gives (0, 1, 0). For (0, 2, 2) the cross product (2, 0, 0) shrinks to (1, 0, 0),
    // while the up row keeps the length of dir.
    const struct {
        const char* what;
        Vector3 dir;
        Vector3 rows[3];
    } cases[] = {
        {"along +Z is the identity", {0, 0, 1}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {"along +X", {1, 0, 0}, {{0, 0, -1}, {0, 1, 0}, {1, 0, 0}}},
        {"along -Z", {0, 0, -1}, {{-1, 0, 0}, {0, 1, 0}, {0, 0, -1}}},
        // The direction is kept as given, not normalised; the up row is dir × right.
        {"tilted and long", {0, 2, 2}, {{1, 0, 0}, {0, 2, -2}, {0, 2, 2}}},
        // Straight up: up × dir is zero, which normalises to unit Z.
        {"straight up", {0, 1, 0}, {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}}},
    };
    for (const auto& c : cases) {
        Matrix4 m = kZ90Moved;
        m.m[0][3] = 7;  // only the 3x3 part is written
        MakeOrientationFromDirection(c.dir, &m);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Near(m.Row(i), c.rows[i])) << c.what << ", row " << i;
        EXPECT_EQ(m.m[0][3], 7.0f);
        EXPECT_EQ(m.GetTranslation(), kZ90Moved.GetTranslation());

        RotationRows r;
        MakeOrientationFromDirection(c.dir, &r);
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(Near(r.Row(i), c.rows[i])) << c.what << ", row " << i;
    }
    // The orientation facing +X is the quarter turn about +Y.
    RotationRows facingX;
    MakeOrientationFromDirection({1, 0, 0}, &facingX);
    EXPECT_TRUE(Near(facingX, RotationRows::FromAxisAngle(Vector3::UnitY, kHalfPi)));
}

TEST(MathMatrixTest, OrientationWithUpAndKeepUp) {
    Matrix4 m;
    // The direction comes first and the up vector second. Right is up × dir = (1, 0, 0) × (0, 0,
    // 1) = (0, -1, 0), and row 1 is dir × right.
    MakeOrientationWithUp({0, 0, 1}, {1, 0, 0}, &m);
    EXPECT_TRUE(Near(m.Row(0), {0, -1, 0}));
    EXPECT_TRUE(Near(m.Row(1), {1, 0, 0}));
    EXPECT_TRUE(Near(m.Row(2), {0, 0, 1}));

    // Keep-up: the up row stays; forward is turned into the plane perpendicular to it.
    Matrix4 k;
    // Right is up × forward = (0, 0, -1), and forward is then rebuilt as right × up = (1, 0, 0),
    // which drops the part of (1, 1, 0) that lies along up.
    MakeOrientationKeepUp({1, 1, 0}, {0, 1, 0}, &k);
    EXPECT_TRUE(Near(k.Row(0), {0, 0, -1}));
    EXPECT_TRUE(Near(k.Row(1), {0, 1, 0}));
    EXPECT_TRUE(Near(k.Row(2), {1, 0, 0}));
    RotationRows r;
    MakeOrientationKeepUp({1, 1, 0}, {0, 1, 0}, &r);
    EXPECT_TRUE(Near(r, RotationRows::FromMatrix(k)));
}

TEST(MathMatrixTest, SharedIdentities) {
    EXPECT_EQ(Matrix4::Identity, MakeMatrix({{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}));
    // Other tests depend on default construction giving the identity, as they call Scale,
    // Translate or PostRotateY on a fresh object.
    EXPECT_EQ(Matrix4(), Matrix4::Identity);
    EXPECT_TRUE(Near(RotationRows::Identity, RotationRows::FromMatrix(Matrix4::Identity)));
    EXPECT_EQ(Quaternion(), Quaternion::Identity);
    EXPECT_EQ(Quaternion::Identity, Quaternion(0, 0, 0, 1));
}

}  // namespace
}  // namespace zr
