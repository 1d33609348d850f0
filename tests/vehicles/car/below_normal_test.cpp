// The helpers for figures that die away below the smallest normal float give, bit for bit, what
// the plain operations give: the turns about the up axis (skipped for such angles) and the steps
// towards 0 (worked out in whole numbers), for such numbers and around them.
#include "vehicles/car/below_normal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace zr {
namespace {

// Compares memory because == is wrong here both ways: it takes 0 and -0 as equal, and a NaN as
// different from itself. It only makes sense for types without padding bytes.
template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// For patterns below 0x00800000 the value is the pattern times 2^-149, so 1 is the smallest
// positive float and 0x007fffff the largest one below normal.
float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

class BelowNormalTest : public ::testing::Test {
protected:
    // Each call advances the shared generator, so adding or moving a draw changes all the values
    // drawn after it in the same test.
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); }

    // Angles below the smallest normal float of both signs (the smallest, the largest and between),
    // tiny normal ones, 0, -0 and a few larger ones.
    std::vector<float> Angles() {
        std::vector<float> angles = {FromBits(1), FromBits(2), FromBits(3), FromBits(0x007fffff), FromBits(0x00400000),
                                     0.0f, -0.0f, std::numeric_limits<float>::min(), 1e-30f, 0.25f};
        for (int i = 0; i < 40; ++i)
            angles.push_back(FromBits(std::uniform_int_distribution<uint32_t>(1, 0x007fffff)(random)));
        // Normal angles up to the largest a turn is skipped for, and just above it.
        for (int i = 0; i < 20; ++i)
            angles.push_back(std::ldexp(Uniform(0.5f, 1.0f), std::uniform_int_distribution<int>(-125, -60)(random)));
        // The largest float below 2^-60 and then 2^-60 itself, one on each side of the limit.
        angles.push_back(std::nextafter(0x1p-60f, 0.0f));
        angles.push_back(0x1p-60f);
        // The size is fixed before the loop because the loop appends to the same vector. The 72
        // angles become 144, each followed later by its negative.
        const size_t n = angles.size();
        for (size_t i = 0; i < n; ++i)
            angles.push_back(-angles[i]);
        return angles;
    }

    // Scaled to unit length, since four random components alone do not make a rotation.
    Quaternion RandomRotation() {
        Quaternion q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        q.Normalize();
        return q;
    }

    // Rotations (some about the up axis only, with entries exactly 0), translations (some 0 or -0),
    // and a few entries out of range or not numbers.
    Matrix4 RandomMatrix(int kind) {
        // Kinds 0 and 9 match none of the conditions below, so with the round modulo 10 two
        // matrices in ten stay plain. The single entries are changed last, after the setters, so
        // that these cannot overwrite them.
        Matrix4 m;
        Quaternion q = RandomRotation();
        if (kind == 1) q = Quaternion::FromAxisAngle(Vector3::UnitY, Uniform(-3, 3));
        m.SetRotation(q);
        m.SetTranslation(Vector3(Uniform(-3000, 3000), Uniform(-50, 50), Uniform(-3000, 3000)));
        if (kind == 2) m.m[3][1] = 0.0f;
        if (kind == 3) m.m[3][2] = -0.0f;
        if (kind == 4) m.m[1][2] = 1e-30f;
        if (kind == 5) m.m[0][0] = std::numeric_limits<float>::quiet_NaN();
        if (kind == 6) m.m[3][0] = std::numeric_limits<float>::infinity();
        if (kind == 7) m.m[2][3] = -0.0f;
        if (kind == 8) m.m[0][1] = 0.0f;
        return m;
    }

    // A fixed seed makes a failure repeat from run to run. The fixture is built anew for each
    // test, so no test depends on the draws of another.
    std::mt19937 random{20261216};
};

TEST_F(BelowNormalTest, MatrixTurnsMatchThePlainTurnBitForBit) {
    const std::vector<float> angles = Angles();
    int skipped = 0;
    for (int round = 0; round < 3000; ++round) {
        const Matrix4 m = RandomMatrix(round % 10);
        for (const float angle : angles) {
            // Both start as copies of the same matrix, so a difference can only come from the
            // turn. 3000 rounds with 144 angles make 432000 comparisons.
            Matrix4 plain = m, turned = m;
            plain.PreMultiplyAxisRotation(Vector3::UnitY, angle);
            PreTurnAboutUp(&turned, angle);
            ASSERT_TRUE(SameBits(plain, turned)) << "round " << round << " angle " << angle;
            // Counts the pairs for which the helpers' own conditions allow the turn to be skipped.
            // Without the count, the test would also pass if the shortcut were never taken, as
            // both sides would then do the plain work.
            skipped += below_normal::BelowNormal(angle) && below_normal::TinyTurnKeeps(m) ? 1 : 0;
        }
    }
    EXPECT_GT(skipped, 50000) << "the turns below normal are skipped";
}

TEST_F(BelowNormalTest, QuaternionTurnsMatchThePlainTurnBitForBit) {
    const std::vector<float> angles = Angles();
    int skipped = 0;
    for (int round = 0; round < 3000; ++round) {
        Quaternion q = RandomRotation();
        if (round % 10 == 1) q = Quaternion::FromAxisAngle(Vector3::UnitY, Uniform(-3, 3));  // x = z = 0
        // These rounds put in a component that is tiny but still normal, one that is not a number,
        // and one that breaks unit length, so the condition for skipping is also tried on input
        // that is no proper rotation.
        if (round % 10 == 2) q.x = 1e-25f;
        if (round % 10 == 3) q.w = std::numeric_limits<float>::quiet_NaN();
        if (round % 10 == 4) q = Quaternion(q.x * 3000.0f, q.y, q.z, q.w);
        for (const float angle : angles) {
            Quaternion plain = q, turned = q;
            plain.PreMultiplyAxisAngle(Vector3::UnitY, angle);
            PreTurnAboutUp(&turned, angle);
            ASSERT_TRUE(SameBits(plain, turned)) << "round " << round << " angle " << angle;
            skipped += below_normal::BelowNormal(angle) && below_normal::TinyTurnKeeps(q) ? 1 : 0;
        }
    }
    EXPECT_GT(skipped, 50000) << "the turns below normal are skipped";
}

TEST_F(BelowNormalTest, StepsTowardsZeroMatchThePlainStepBitForBit) {
    // Every 61st below-normal number of both signs and the ends, 0, -0 and a few normal ones...
    std::vector<float> from;
    // Patterns 1 to 4096 are all taken, where a single step matters most in proportion; after that
    // the loop goes on 211 at a time. It can step over the last pattern, so that one is added
    // separately below.
    for (uint32_t steps = 1; steps <= 0x007fffff; steps += (steps < 4096 ? 1 : 211)) {
        from.push_back(FromBits(steps));
        // Setting the top bit gives the same number with a minus sign.
        from.push_back(FromBits(0x80000000u | steps));
    }
    for (const float v : {FromBits(0x007fffff), -FromBits(0x007fffff), 0.0f, -0.0f, 1e-30f, -0.5f,
                          std::numeric_limits<float>::min()})
        from.push_back(v);
    // ... towards 0, -0, numbers below normal and elsewhere, by fractions inside and outside 0..1, halves (ties) and NaN.
    const float towards[] = {0.0f, -0.0f, 1e-40f, -3e-39f, FromBits(0x007fffff), 1e-30f, 0.25f};
    // One half matters for rounding: half of three smallest steps is one and a half, exactly
    // midway between two floats, so the whole-number version has to break the tie as the hardware
    // does.
    std::vector<float> fractions = {0.0f, 1.0f, 0.5f, 0.25f, 0.75f, 1.0f / 15.0f, 5.0f / 75.0f, 0.1f, 1.5f, -0.5f,
                                    std::numeric_limits<float>::quiet_NaN()};
    for (int i = 0; i < 4; ++i)
        fractions.push_back(Uniform(0, 1));
    for (const float a : from)
        for (const float b : towards)
            for (const float t : fractions) {
                const float plain = LerpFloat(a, b, t), fast = LerpFloatFromBelowNormal(a, b, t);
                ASSERT_TRUE(SameBits(plain, fast)) << a << " towards " << b << " by " << t;
            }
    // Two components below normal and one normal, so a single vector covers both kinds of input.
    const Vector3 v(FromBits(3), -FromBits(0x00123456), 0.5f);
    for (const float t : fractions)
        ASSERT_TRUE(SameBits(LerpVector3(v, Vector3(), t), LerpVector3FromBelowNormal(v, Vector3(), t))) << t;
}

TEST_F(BelowNormalTest, ProductsMatchThePlainProductBitForBit) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The factors push the product out of the range in both directions: doubling the largest
    // number below normal gives a normal one, and 1e-20 or 1e-40 shrinks it to a zero whose sign
    // must still match.
    std::vector<float> factors = {0.0f, -0.0f, 1.0f, -1.0f, 2.0f, -2.0f, 0.5f, 1.5f, 2.5f, 1e-20f, 1e-40f, nan, inf};
    for (int i = 0; i < 12; ++i)
        factors.push_back(Uniform(-2, 2));
    for (uint32_t steps = 1; steps <= 0x007fffff; steps += (steps < 2048 ? 1 : 997))
        for (const uint32_t sign : {0u, 0x80000000u})
            for (const float b : factors) {
                const float a = FromBits(sign | steps);
                ASSERT_TRUE(SameBits(MultiplyBelowNormal(a, b), a * b)) << a << " x " << b;
            }
}

TEST_F(BelowNormalTest, TwelfthPowersMatchThePlainPowerBitForBit) {
    // The twelfth power of 2^-13 is 2^-156, under half the smallest float 2^-149, so it rounds to
    // 0. For 2^-12 it is 2^-144, or 32 smallest steps. The values around these points test where
    // the result stops being 0.
    std::vector<float> values = {0.0f, -0.0f, 0x1p-13f, std::nextafter(0x1p-13f, 1.0f), 0x1p-12f, 0.01f, 0.5f, 1.0f,
                                 FromBits(1), std::numeric_limits<float>::min()};
    for (int i = 0; i < 2000; ++i)
        values.push_back(std::ldexp(Uniform(0.5f, 1.0f), std::uniform_int_distribution<int>(-140, 0)(random)));
    for (const float v : values)
        ASSERT_TRUE(SameBits(TwelfthPower(v), std::pow(v, 12.0f))) << v;
}

TEST_F(BelowNormalTest, DriftPullAndSkidMatchThePlainFiguresBitForBit) {
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    for (const float drift : {FromBits(1), -FromBits(1), FromBits(0x007fffff), -FromBits(0x00400001), 0.0f, -0.0f,
                              1e-30f, -0.3f, nan}) {
        // A limit of 2^-130 is itself below normal, so it can cut even a tiny drift: the largest
        // one doubles to almost 2^-125 and is clamped. A negative limit turns the range round, and
        // NaN must pass through as in the plain formula.
        for (const float limit : {0.6f, 0x1p-130f, 0.0f, -0.6f, nan})
            for (const float slide : {0.0f, -0.0f, 0.5f, 1.0f, 1e-40f, 1e-3f, 0.3f, 1.5f, -0.25f, nan})
                ASSERT_TRUE(SameBits(DriftPull(drift, limit, slide),
                                     ClampFloat(2.0f * drift, -limit, limit) * slide))
                    << drift << " " << limit << " " << slide;
        // A tiny drift alone does not rule out a skid. 1e-30 times 2^101 is about 2.5 and exceeds
        // 0.5, and an infinite throttle does so for any drift but 0. Zero times infinity is NaN,
        // which compares as false.
        for (const float throttle : {0.0f, 1.0f, -1.0f, 0.5f, 1e30f, 0x1p101f, inf, -inf, nan})
            ASSERT_EQ(DriftSkids(drift, throttle), std::fabs(drift) * throttle > 0.5f) << drift << " " << throttle;
    }
}

}  // namespace
}  // namespace zr
