// Figures of the car and its driver that die away towards 0 (the drift angle, the impact shake,
// the avoiding steer) pass through numbers below the smallest normal float, on which the
// processor's multiplications take a slow path, many times slower than on other numbers. The
// helpers here give, bit for bit, what the plain operations give, without those multiplications:
//
// - A turn about the up axis by such an angle (its sine as small, its cosine 1) changes no entry
//   that lies well away from 0: each entry gains products of the sine far below half its last
//   place, and products of ones and zeros that leave it as it is. The turn is skipped then.
// - A step towards 0 from such a number is whole multiples of the smallest step (2^-149), worked
//   out in whole numbers.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/scalar.h"
#include "core/math/vector.h"

namespace zr {
namespace below_normal {

inline bool BelowNormal(float angle) {
    return angle != 0.0f && std::fabs(angle) < std::numeric_limits<float>::min();
}

inline bool WellAwayFromZero(float v) {
    const float a = std::fabs(v);
    return a >= 0x1p-60f && a <= 0x1p20f;  // false for a NaN
}

inline bool IsPositiveZero(float v) {
    return v == 0.0f && !std::signbit(v);
}

// Whether a turn by a below-normal angle leaves every entry of m as it is: the rotation entries
// well away from 0, the translation finite and not -0 (zeros added to +0 give +0), the last
// column (+0, +0, +0, w) with w finite and not 0.
inline bool TinyTurnKeeps(const Matrix4& m) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            if (!WellAwayFromZero(m.m[i][j])) return false;
        if (!IsPositiveZero(m.m[i][3])) return false;
        const float t = m.m[3][i];
        if (!std::isfinite(t) || (t == 0.0f && std::signbit(t))) return false;
    }
    return std::isfinite(m.m[3][3]) && m.m[3][3] != 0.0f;
}

inline bool TinyTurnKeeps(const Quaternion& q) {
    return WellAwayFromZero(q.x) && WellAwayFromZero(q.y) && WellAwayFromZero(q.z) && WellAwayFromZero(q.w);
}

}  // namespace below_normal

// LerpFloat(a, b, t), bit for bit. From a below the smallest normal float to b = 0 with t clamped
// to 0..1: (b - a) is -a, (b - a) x t the multiple of 2^-149 nearest to |a| x t (ties to even),
// with a's sign turned, and a plus that the difference of the two multiples (+0 when they cancel).
inline float LerpFloatFromBelowNormal(float a, float b, float t) {
    const float c = ClampFloat(t, 0.0f, 1.0f);
    if (b != 0.0f || !below_normal::BelowNormal(a) || !(c >= 0.0f && c <= 1.0f)) return LerpFloat(a, b, t);
    uint32_t bits;
    std::memcpy(&bits, &a, sizeof(bits));
    const uint32_t steps = bits & 0x7fffffu;
    // Exact in a double (23 bits times 24), then rounded to a whole number, ties to even.
    const uint32_t taken = static_cast<uint32_t>(std::nearbyint(static_cast<double>(steps) * static_cast<double>(c)));
    const uint32_t left = steps - taken;
    if (left == 0) return 0.0f;
    bits = (bits & 0x80000000u) | left;
    float result;
    std::memcpy(&result, &bits, sizeof(result));
    return result;
}

inline Vector3 LerpVector3FromBelowNormal(const Vector3& a, const Vector3& b, float t) {
    return {LerpFloatFromBelowNormal(a.x, b.x, t), LerpFloatFromBelowNormal(a.y, b.y, t),
            LerpFloatFromBelowNormal(a.z, b.z, t)};
}

// m->PreMultiplyAxisRotation(Vector3::UnitY, angle).
inline void PreTurnAboutUp(Matrix4* m, float angle) {
    if (below_normal::BelowNormal(angle) && below_normal::TinyTurnKeeps(*m)) return;
    m->PreMultiplyAxisRotation(Vector3::UnitY, angle);
}

// q->PreMultiplyAxisAngle(Vector3::UnitY, angle).
inline void PreTurnAboutUp(Quaternion* q, float angle) {
    if (below_normal::BelowNormal(angle) && below_normal::TinyTurnKeeps(*q)) return;
    q->PreMultiplyAxisAngle(Vector3::UnitY, angle);
}

// ClampFloat(2 x drift, -limit, limit) x slide. Without slide and with a drift below the smallest
// normal float (well inside the limit) that is a 0 signed as drift x slide.
inline float DriftPull(float drift, float limit, float slide) {
    if (slide == 0.0f && below_normal::BelowNormal(drift) && limit >= 0x1p-120f)
        return std::signbit(drift) != std::signbit(slide) ? -0.0f : 0.0f;
    return ClampFloat(2.0f * drift, -limit, limit) * slide;
}

// fabs(drift) x throttle > 0.5: never for a drift below the smallest normal float and a throttle of
// sensible size (nor a NaN).
inline bool DriftSkids(float drift, float throttle) {
    if (below_normal::BelowNormal(drift) && !(std::fabs(throttle) > 0x1p100f)) return false;
    return std::fabs(drift) * throttle > 0.5f;
}

}  // namespace zr
