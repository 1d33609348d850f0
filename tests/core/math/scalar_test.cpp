/*
 * Checks the scalar helpers at their limits: clamping, interpolation, random ranges, exact colour
 * comparison and conversion to integers. The random test seeds the shared generator and a private
 * one alike, so the two must advance in step, one draw per call.
 */
#include "core/math/scalar.h"

#include <gtest/gtest.h>

#include <cmath>

#include "core/base/random.h"

namespace zr {
namespace {

TEST(MathScalarTest, ClampMinAndLerp) {
    const struct {
        float v, lo, hi, out;
    } clamps[] = {{-1, 0, 1, 0}, {2, 0, 1, 1}, {0.5f, 0, 1, 0.5f}, {0, 0, 1, 0}, {1, 0, 1, 1}};
    for (const auto& c : clamps)
        EXPECT_EQ(ClampFloat(c.v, c.lo, c.hi), c.out) << c.v;

    EXPECT_EQ(MinFloat(1, 2), 1.0f);
    EXPECT_EQ(MinFloat(2, 1), 1.0f);
    EXPECT_EQ(MinFloat(-3, -3), -3.0f);

    // t is clamped to 0 to 1, so -0.5 gives a and 4 gives b. The last row runs from the larger
    // value to the smaller.
    const struct {
        float a, b, t, out;
    } lerps[] = {{10, 20, -0.5f, 10}, {10, 20, 0, 10}, {10, 20, 0.25f, 12.5f},
                 {10, 20, 1, 20},     {10, 20, 4, 20}, {1, 0, 0.5f, 0.5f}};
    for (const auto& c : lerps)
        EXPECT_FLOAT_EQ(LerpFloat(c.a, c.b, c.t), c.out) << c.t;
}

TEST(MathScalarTest, RandomRangeStaysWithinItsBoundsAndFollowsTheGenerator) {
    SeedRandom15(12345);
    Random15Generator mirror(12345);
    for (int i = 0; i < 2000; ++i) {
        const float r = RandomRange(-2.0f, 6.0f);
        const int32_t n = mirror.Next();
        ASSERT_GE(r, -2.0f);
        ASSERT_LE(r, 6.0f);
        // A draw n maps to lo + (hi - lo) * n / 32767, so 0 gives -2 and 32767 gives 6; both ends
        // can be reached.
        ASSERT_NEAR(r, -2.0f + 8.0f * static_cast<float>(n) / 32767.0f, 1e-5f);
    }
    EXPECT_EQ(RandomRange(3.0f, 3.0f), 3.0f);
}

TEST(MathScalarTest, ColorNotEqualComparesAllFourExactly) {
    const float base[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    const float same[4] = {0.1f, 0.2f, 0.3f, 1.0f};
    EXPECT_FALSE(ColorNotEqual(base, same));
    for (int i = 0; i < 4; ++i) {
        float other[4] = {0.1f, 0.2f, 0.3f, 1.0f};
        // One float step upwards is the smallest possible change, so any tolerance in the
        // comparison would make this fail.
        other[i] = std::nextafter(other[i], 2.0f);
        EXPECT_TRUE(ColorNotEqual(base, other)) << "component " << i;
    }
}

TEST(MathScalarTest, TruncateToIntTowardZeroAndSaturating) {
    // 2147483520 is the largest float below 2^31 and converts exactly. Casting a float beyond the
    // int32_t range, or NaN, is undefined in C++, so such input must be handled before the cast.
    const struct {
        float in;
        int32_t out;
    } cases[] = {
        {1.99f, 1},
        {-1.99f, -1},
        {0.0f, 0},
        {-0.0f, 0},
        {2147483520.0f, 2147483520},
        {3e9f, INT32_MAX},
        {-3e9f, INT32_MIN},
        {-2147483648.0f, INT32_MIN},
        {INFINITY, INT32_MAX},
        {-INFINITY, INT32_MIN},
        {NAN, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TruncateToInt(c.in), c.out) << c.in;
}

TEST(MathScalarTest, OneDegreeIsTheSinglePrecisionValue) {
    EXPECT_FLOAT_EQ(kDegree, 0.017453294f);
    EXPECT_FLOAT_EQ(150.0f * kDegree, 2.617994f);
}

}  // namespace
}  // namespace zr
