// Turns about the up axis by the car's drift angle. The angle dies away towards 0 through numbers
// below the smallest normal float, on which every processor operation takes a slow path. A turn by
// such an angle (its sine as small, its cosine 1) changes no entry that lies well away from 0:
// each entry gains products of the sine far below half its last place, and products of ones and
// zeros that leave it as it is. These turns skip the work then; the result is the same, bit for
// bit, as the plain turn's.
#pragma once

#include <cmath>
#include <limits>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {
namespace up_turn {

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

}  // namespace up_turn

// m->PreMultiplyAxisRotation(Vector3::UnitY, angle).
inline void PreTurnAboutUp(Matrix4* m, float angle) {
    if (up_turn::BelowNormal(angle) && up_turn::TinyTurnKeeps(*m)) return;
    m->PreMultiplyAxisRotation(Vector3::UnitY, angle);
}

// q->PreMultiplyAxisAngle(Vector3::UnitY, angle).
inline void PreTurnAboutUp(Quaternion* q, float angle) {
    if (up_turn::BelowNormal(angle) && up_turn::TinyTurnKeeps(*q)) return;
    q->PreMultiplyAxisAngle(Vector3::UnitY, angle);
}

}  // namespace zr
