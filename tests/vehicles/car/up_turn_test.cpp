// The car's turns about the up axis give, bit for bit, what the plain matrix and quaternion turns
// give, for angles below the smallest normal float (where they skip the work) and around them.
#include "vehicles/car/up_turn.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace zr {
namespace {

template <class T>
bool SameBits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

float FromBits(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}

class UpTurnTest : public ::testing::Test {
protected:
    float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(random); }

    // Angles below the smallest normal float of both signs (the smallest, the largest and between),
    // 0, -0 and a few normal ones.
    std::vector<float> Angles() {
        std::vector<float> angles = {FromBits(1), FromBits(2), FromBits(3), FromBits(0x007fffff), FromBits(0x00400000),
                                     0.0f, -0.0f, std::numeric_limits<float>::min(), 1e-30f, 0.25f};
        for (int i = 0; i < 40; ++i)
            angles.push_back(FromBits(std::uniform_int_distribution<uint32_t>(1, 0x007fffff)(random)));
        const size_t n = angles.size();
        for (size_t i = 0; i < n; ++i)
            angles.push_back(-angles[i]);
        return angles;
    }

    Quaternion RandomRotation() {
        Quaternion q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
        q.Normalize();
        return q;
    }

    // Rotations (some about the up axis only, with entries exactly 0), translations (some 0 or -0),
    // and a few entries out of range or not numbers.
    Matrix4 RandomMatrix(int kind) {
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

    std::mt19937 random{20261216};
};

TEST_F(UpTurnTest, MatrixTurnsMatchThePlainTurnBitForBit) {
    const std::vector<float> angles = Angles();
    int skipped = 0;
    for (int round = 0; round < 3000; ++round) {
        const Matrix4 m = RandomMatrix(round % 10);
        for (const float angle : angles) {
            Matrix4 plain = m, turned = m;
            plain.PreMultiplyAxisRotation(Vector3::UnitY, angle);
            PreTurnAboutUp(&turned, angle);
            ASSERT_TRUE(SameBits(plain, turned)) << "round " << round << " angle " << angle;
            skipped += up_turn::BelowNormal(angle) && up_turn::TinyTurnKeeps(m) ? 1 : 0;
        }
    }
    EXPECT_GT(skipped, 50000) << "the turns below normal are skipped";
}

TEST_F(UpTurnTest, QuaternionTurnsMatchThePlainTurnBitForBit) {
    const std::vector<float> angles = Angles();
    int skipped = 0;
    for (int round = 0; round < 3000; ++round) {
        Quaternion q = RandomRotation();
        if (round % 10 == 1) q = Quaternion::FromAxisAngle(Vector3::UnitY, Uniform(-3, 3));  // x = z = 0
        if (round % 10 == 2) q.x = 1e-25f;
        if (round % 10 == 3) q.w = std::numeric_limits<float>::quiet_NaN();
        if (round % 10 == 4) q = Quaternion(q.x * 3000.0f, q.y, q.z, q.w);
        for (const float angle : angles) {
            Quaternion plain = q, turned = q;
            plain.PreMultiplyAxisAngle(Vector3::UnitY, angle);
            PreTurnAboutUp(&turned, angle);
            ASSERT_TRUE(SameBits(plain, turned)) << "round " << round << " angle " << angle;
            skipped += up_turn::BelowNormal(angle) && up_turn::TinyTurnKeeps(q) ? 1 : 0;
        }
    }
    EXPECT_GT(skipped, 50000) << "the turns below normal are skipped";
}

}  // namespace
}  // namespace zr
