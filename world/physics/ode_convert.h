// Conversions between the engine's single-precision math and the dynamics library's storage, and
// the check of mass records. Used inside the physics library only.
//
// The library keeps rotations as 3x4 matrices for column vectors (world = R·local); the engine's
// matrices are for row vectors, so the engine's rotation rows are the library's matrix
// transposed. Quaternions hold the same rotation in both, reordered from (w, x, y, z) to
// (x, y, z, w).
#pragma once

#include <ode/ode.h>

#include <cmath>

#include "core/math/matrix.h"
#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr::ode {

inline Vector3 ToVector3(const dReal* v) {
    return {static_cast<float>(v[0]), static_cast<float>(v[1]), static_cast<float>(v[2])};
}

inline Quaternion ToQuaternion(const dReal* q) {
    return {static_cast<float>(q[1]), static_cast<float>(q[2]), static_cast<float>(q[3]),
            static_cast<float>(q[0])};
}

inline void FromQuaternion(const Quaternion& q, dQuaternion out) {
    out[0] = q.w;
    out[1] = q.x;
    out[2] = q.y;
    out[3] = q.z;
}

// Rows 0-2 of m from the library's rotation, transposed, fourth column 0. Row 3 is untouched.
inline void ToRotationRows(const dReal* r, Matrix4* m) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            m->m[i][j] = static_cast<float>(r[j * 4 + i]);
        m->m[i][3] = 0.0f;
    }
}

inline void FromRotationRows(const Matrix4& m, dMatrix3 out) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            out[j * 4 + i] = m.m[i][j];
        out[i * 4 + 3] = 0.0;
    }
}

// True when the upper 3x3 of m is finite and the library can make a rotation of it: it
// orthonormalises its first two rows (the engine's first two columns) and normalises the
// quaternion of the matrix, and ends the process when either cannot be done.
inline bool IsUsableRotationMatrix(const Matrix4& m) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m.m[i][j])) return false;
    const double c0[3] = {m.m[0][0], m.m[1][0], m.m[2][0]};
    const double c1[3] = {m.m[0][1], m.m[1][1], m.m[2][1]};
    const double len0 = std::sqrt(c0[0] * c0[0] + c0[1] * c0[1] + c0[2] * c0[2]);
    if (!(len0 > 1e-6)) return false;
    const double dot = (c0[0] * c1[0] + c0[1] * c1[1] + c0[2] * c1[2]) / len0;
    double rest = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double r = c1[i] - dot * c0[i] / len0;
        rest += r * r;
    }
    if (!(rest > 1e-12)) return false;
    dMatrix3 r;
    FromRotationRows(m, r);
    dQuaternion q;
    dQfromR(q, r);
    const double len = q[0] * q[0] + q[1] * q[1] + q[2] * q[2] + q[3] * q[3];
    return std::isfinite(len) && len > 1e-12;
}

// True when the symmetric 3x3 matrix (given by its lower triangle in the library's 3x4 layout)
// is positive definite; the same factorisation the library uses, so that the library accepts
// every matrix this accepts.
inline bool IsPositiveDefinite3(const dReal* a) {
    double l[3][3] = {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j <= i; ++j) {
            double sum = a[i * 4 + j];
            for (int k = 0; k < j; ++k)
                sum -= l[i][k] * l[j][k];
            if (i == j) {
                if (!(sum > 0.0)) return false;
                l[i][i] = std::sqrt(sum);
            } else {
                l[i][j] = sum / l[j][j];
            }
        }
    }
    return true;
}

// Why the library would refuse a mass record with its centre at the origin, or null when it is
// usable: a finite mass above zero and a finite, positive definite inertia tensor.
inline const char* MassProblem(const dMass& m) {
    if (!std::isfinite(m.mass) || !(m.mass > 0.0)) return "the mass must be a finite number above 0";
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!std::isfinite(m.I[i * 4 + j])) return "the inertia tensor must be finite";
    if (!IsPositiveDefinite3(m.I)) return "the inertia tensor must be positive definite";
    return nullptr;
}

}  // namespace zr::ode
