// Figures of the car and its driver that die away towards 0 (the drift angle and slide, the impact
// shake, the avoiding steer) pass through numbers below the smallest normal float, on which the
// processor's multiplications take a slow path, many times slower than on other numbers. The
// helpers here give, bit for bit, what the plain operations give, without those multiplications:
//
// - A turn about the up axis by a tiny angle (its sine as small, its cosine 1) changes no entry
//   that lies well away from 0: each entry gains products of the sine far below half its last
//   place, and products of ones and zeros that leave it as it is. The turn is skipped then.
// - Numbers below 2^-126 are whole multiples of the smallest step 2^-149 ("ticks"), and so are
//   sums and products of them that stay below 2^-125: they are worked out in whole numbers, a
//   product rounded to the nearest tick with ties to even as the processor rounds it.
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

inline bool BelowNormal(float v) {
    return v != 0.0f && std::fabs(v) < std::numeric_limits<float>::min();
}

// Angles whose turn the entries below absorb: |sine| x 2 x 4 stays below half the last place of
// 2^-30.
inline bool TinyAngle(float angle) {
    return angle != 0.0f && std::fabs(angle) < 0x1p-60f;
}

inline bool WellAwayFromZero(float v) {
    const float a = std::fabs(v);
    return a >= 0x1p-30f && a <= 4.0f;  // false for a NaN
}

inline bool IsPositiveZero(float v) {
    return v == 0.0f && !std::signbit(v);
}

// Whether a turn by a tiny angle leaves every entry of m as it is: the rotation entries well away
// from 0, the translation finite and not -0 (zeros added to +0 give +0), the last column
// (+0, +0, +0, w) with w finite and not 0.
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

// A number below 2^-126 (or a zero) as signed ticks; false for any other.
inline bool ToTicks(float v, int32_t* ticks) {
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof(bits));
    const uint32_t magnitude = bits & 0x7fffffffu;
    if (magnitude >= 0x00800000u) return false;
    *ticks = (bits >> 31) ? -static_cast<int32_t>(magnitude) : static_cast<int32_t>(magnitude);
    return true;
}

// Ticks below 2^24 in size as a float; 0 gets the sign given.
inline float FromTicks(int32_t ticks, bool negativeZero) {
    uint32_t bits = ticks < 0 ? (0x80000000u | static_cast<uint32_t>(-ticks)) : static_cast<uint32_t>(ticks);
    if (ticks == 0 && negativeZero) bits = 0x80000000u;
    float v;
    std::memcpy(&v, &bits, sizeof(v));
    return v;
}

// ticks x f rounded to whole ticks, ties to even (the product is exact in a double: 24 bits by 24).
inline int32_t TimesTicks(int32_t ticks, float f) {
    return static_cast<int32_t>(std::nearbyint(static_cast<double>(ticks) * static_cast<double>(f)));
}

}  // namespace below_normal

// a x b, bit for bit; worked out in ticks for a below the smallest normal float and |b| <= 2.
inline float MultiplyBelowNormal(float a, float b) {
    int32_t ta;
    if (!below_normal::BelowNormal(a) || !(std::fabs(b) <= 2.0f) || !below_normal::ToTicks(a, &ta)) return a * b;
    return below_normal::FromTicks(below_normal::TimesTicks(ta, b), std::signbit(a) != std::signbit(b));
}

// LerpFloat(a, b, t) = a + (b - a) x clamp(t, 0, 1), bit for bit; worked out in ticks for a below
// the smallest normal float and b below it too (or 0). b - a is exact (+0 when they are equal, a
// being no zero), the product rounds to ticks, and a plus that is exact (+0 when they cancel).
inline float LerpFloatFromBelowNormal(float a, float b, float t) {
    const float c = ClampFloat(t, 0.0f, 1.0f);
    int32_t ta, tb;
    if (!below_normal::BelowNormal(a) || !below_normal::ToTicks(a, &ta) || !below_normal::ToTicks(b, &tb) ||
        !(c >= 0.0f && c <= 1.0f))
        return LerpFloat(a, b, t);
    const int32_t difference = tb - ta;
    const int32_t step = below_normal::TimesTicks(difference, c);
    // A product of 0 ticks is a zero signed as (b - a) x c; a plus a zero is a, a being no zero.
    return below_normal::FromTicks(ta + step, false);
}

inline Vector3 LerpVector3FromBelowNormal(const Vector3& a, const Vector3& b, float t) {
    return {LerpFloatFromBelowNormal(a.x, b.x, t), LerpFloatFromBelowNormal(a.y, b.y, t),
            LerpFloatFromBelowNormal(a.z, b.z, t)};
}

// m->PreMultiplyAxisRotation(Vector3::UnitY, angle).
inline void PreTurnAboutUp(Matrix4* m, float angle) {
    if (below_normal::TinyAngle(angle) && below_normal::TinyTurnKeeps(*m)) return;
    m->PreMultiplyAxisRotation(Vector3::UnitY, angle);
}

// q->PreMultiplyAxisAngle(Vector3::UnitY, angle).
inline void PreTurnAboutUp(Quaternion* q, float angle) {
    if (below_normal::TinyAngle(angle) && below_normal::TinyTurnKeeps(*q)) return;
    q->PreMultiplyAxisAngle(Vector3::UnitY, angle);
}

// ClampFloat(2 x drift, -limit, limit) x slide. For a drift below the smallest normal float well
// inside the limit, 2 x drift and its product with a slide of at most 1 are worked out in ticks.
inline float DriftPull(float drift, float limit, float slide) {
    if (below_normal::BelowNormal(drift) && limit >= 0x1p-120f && std::fabs(slide) <= 1.0f)
        return MultiplyBelowNormal(MultiplyBelowNormal(drift, 2.0f), slide);
    return ClampFloat(2.0f * drift, -limit, limit) * slide;
}

// fabs(drift) x throttle > 0.5: never for a drift below the smallest normal float and a throttle of
// sensible size (nor a NaN).
inline bool DriftSkids(float drift, float throttle) {
    if (below_normal::BelowNormal(drift) && !(std::fabs(throttle) > 0x1p100f)) return false;
    return std::fabs(drift) * throttle > 0.5f;
}

// std::pow(v, 12) for v >= 0: +0 for v up to 2^-13 (the power lies below 2^-156, far under half the
// smallest float), when the library's power gives +0 there as well (checked once).
inline float TwelfthPower(float v) {
    static const bool underflowsToZero = [] {
        const float edge = std::pow(0x1p-13f, 12.0f);
        return edge == 0.0f && !std::signbit(edge);
    }();
    if (underflowsToZero && v >= 0.0f && v <= 0x1p-13f) return 0.0f;
    return std::pow(v, 12.0f);
}

}  // namespace zr
