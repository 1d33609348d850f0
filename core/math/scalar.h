// Scalar helpers and constants shared by the math types.
#pragma once

#include <cstdint>

namespace zr {

class Random15Generator;

constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
constexpr float kHalfPi = 1.57079632679489661923f;
// One degree in radians, as the camera computes it in single precision (0.017453294).
constexpr float kDegree = kPi * 0.0055555557f;

// lo when v < lo, else hi when v > hi, else v.
inline float ClampFloat(float v, float lo, float hi) {
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

// a when a <= b, else b.
inline float MinFloat(float a, float b) {
    return a <= b ? a : b;
}

// a + (b - a) * t, with t clamped to 0..1.
inline float LerpFloat(float a, float b, float t) {
    return a + (b - a) * ClampFloat(t, 0.0f, 1.0f);
}

// A float in [min, max] from the calling thread's 15-bit generator (Random15).
float RandomRange(float min, float max);
// The same from a generator of the caller's own.
float RandomRange(Random15Generator& generator, float min, float max);

// Truncation toward zero that saturates at the int32 range; NaN gives 0.
int32_t TruncateToInt(float v);

// True when any of the four components differs (exact comparison). Used for colours and 4-vectors.
inline bool ColorNotEqual(const float* a, const float* b) {
    return a[0] != b[0] || a[1] != b[1] || a[2] != b[2] || a[3] != b[3];
}

}  // namespace zr
