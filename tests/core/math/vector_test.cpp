/*
 * Checks vector arithmetic, normalising, products, transforms by a matrix, interpolation and
 * conversion to integer points, against small hand-worked tables. Vectors act as rows to the left
 * of the matrix, so each component scales one matrix row and the rows are summed. Cross products
 * and the unit Z fallback of Normalize matter beyond this test, since the expected orientation
 * matrices rest on both.
 */
#include "core/math/vector.h"

#include <gtest/gtest.h>

#include "core/math/matrix.h"
#include "tests/core/math/test_helpers.h"

namespace zr {
namespace {

using test::Near;

TEST(MathVectorTest, NormalizeDividesByLengthAndSendsZeroToUnitZ) {
    // 1e-20 squared is 1e-40, below the smallest normal float. The result must still be unit X, so
    // neither that square nor a short length may be treated as zero.
    const struct {
        Vector3 in;
        Vector3 out;
    } cases[] = {
        {{3, 4, 0}, {0.6f, 0.8f, 0}},
        {{0, 0, -5}, {0, 0, -1}},
        {{1, 1, 1}, {0.57735026f, 0.57735026f, 0.57735026f}},
        {{0, 0, 0}, {0, 0, 1}},
        {{1e-20f, 0, 0}, {1, 0, 0}},  // tiny but not zero: still a direction
    };
    for (const auto& c : cases) {
        Vector3 v = c.in;
        v.Normalize();
        EXPECT_TRUE(Near(v, c.out)) << "normalising " << c.in;
        EXPECT_TRUE(Near(c.in.Normalized(), c.out));
    }
}

TEST(MathVectorTest, CrossFollowsTheAxisCycle) {
    // For (1, 2, 3) × (4, 5, 6), x = 2*6 - 3*5 = -3, y = 3*4 - 1*6 = 6 and z = 1*5 - 2*4 = -3.
    // Swapping the operands flips the sign, and parallel vectors give zero.
    const struct {
        Vector3 a, b, cross;
    } cases[] = {
        {Vector3::UnitX, Vector3::UnitY, Vector3::UnitZ},
        {Vector3::UnitY, Vector3::UnitZ, Vector3::UnitX},
        {Vector3::UnitZ, Vector3::UnitX, Vector3::UnitY},
        {Vector3::UnitY, Vector3::UnitX, {0, 0, -1}},
        {{1, 2, 3}, {4, 5, 6}, {-3, 6, -3}},
        {{2, 0, 0}, {4, 0, 0}, {0, 0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vector3::Cross(c.a, c.b), c.cross) << c.a << " x " << c.b;
}

TEST(MathVectorTest, ArithmeticAndLength) {
    const Vector3 a(1, 2, 3), b(4, -5, 6);
    EXPECT_EQ(a + b, Vector3(5, -3, 9));
    EXPECT_EQ(a - b, Vector3(-3, 7, -3));
    EXPECT_EQ(a.Negate(), Vector3(-1, -2, -3));
    EXPECT_EQ(a * 2.0f, Vector3(2, 4, 6));
    EXPECT_TRUE(Near(a / 4.0f, {0.25f, 0.5f, 0.75f}));
    Vector3 s = a;
    // Scale changes the vector in place, whereas Quaternion::Scale returns a new value; Negate
    // leaves its operand alone.
    s.Scale(-3.0f);
    EXPECT_EQ(s, Vector3(-3, -6, -9));
    EXPECT_FLOAT_EQ(Vector3(2, 3, 6).Length(), 7.0f);
    EXPECT_FLOAT_EQ(Vector3::Dot(a, b), 12.0f);
}

TEST(MathVectorTest, TransformPointUsesTheTranslationRowAndTransformNormalDoesNot) {
    // Rows: x -> (0, 1, 0), y -> (-1, 0, 0), z -> z, translation (10, 20, 30).
    const Matrix4 m = test::MakeMatrix({{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}});
    // The rows give 1 * (0, 1, 0) + 2 * (-1, 0, 0) + 3 * (0, 0, 1) = (-2, 1, 3), and adding (10,
    // 20, 30) gives (8, 21, 33). TransformNormal stops before that addition.
    EXPECT_EQ(Vector3::TransformPoint({1, 2, 3}, m), Vector3(8, 21, 33));
    EXPECT_EQ(Vector3::TransformNormal({1, 2, 3}, m), Vector3(-2, 1, 3));
    EXPECT_EQ(Vector3::TransformNormal({1, 2, 3}, RotationRows::FromMatrix(m)), Vector3(-2, 1, 3));
}

TEST(MathVectorTest, LerpVector3ClampsItsParameter) {
    const Vector3 a(0, 10, -2), b(4, 20, 2);
    // At t = 0.25 each component moves a quarter of its own distance: 4, 10 and 4 give steps of 1,
    // 2.5 and 1. Outside 0 to 1 the nearer end is returned.
    const struct {
        float t;
        Vector3 out;
    } cases[] = {{-1.0f, a}, {0.0f, a}, {0.25f, {1, 12.5f, -1}}, {1.0f, b}, {7.0f, b}};
    for (const auto& c : cases)
        EXPECT_TRUE(Near(LerpVector3(a, b, c.t), c.out)) << "t = " << c.t;
}

TEST(MathVectorTest, ToIntPointTruncatesTowardZero) {
    // Truncation drops the fraction: -1.9 gives -1, where rounding down would give -2, and 799.999
    // stays at 799.
    const struct {
        Vector2 in;
        int32_t x, y;
    } cases[] = {
        {{1.9f, -1.9f}, 1, -1},
        {{-0.5f, 0.5f}, 0, 0},
        {{799.999f, 600.0f}, 799, 600},
    };
    for (const auto& c : cases) {
        const IntPoint p = c.in.ToIntPoint();
        EXPECT_EQ(p.x, c.x) << c.in;
        EXPECT_EQ(p.y, c.y) << c.in;
    }
}

TEST(MathVectorTest, SharedConstants) {
    EXPECT_EQ(Vector3::Zero, Vector3(0, 0, 0));
    EXPECT_EQ(Vector3::One, Vector3(1, 1, 1));
    EXPECT_EQ(Vector3::UnitX, Vector3(1, 0, 0));
    EXPECT_EQ(Vector3::UnitY, Vector3(0, 1, 0));
    EXPECT_EQ(Vector3::UnitZ, Vector3(0, 0, 1));
    EXPECT_EQ(Vector2::One, Vector2(1, 1));
    // One instance each.
    EXPECT_EQ(&Vector3::UnitZ, &Vector3::UnitZ);
}

}  // namespace
}  // namespace zr
