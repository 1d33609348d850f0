/*
 * Converts axis-angle pairs and rotation matrices to quaternions, composes and applies them,
 * blends two of them and converts back to axis and angle. Every composition and Rotate go through
 * one inline product helper, which alone fixes the order of rotations. Products and Rotate do not
 * renormalise, so a long chain of turns drifts from unit length until Normalize is called.
 */
#include "core/math/quaternion.h"

#include <cmath>

#include "core/math/matrix.h"

namespace zr {

namespace {

// The quaternion of the 3x3 part of any row-major matrix with at least three rows.
template <class M>
Quaternion QuaternionOfRows(const M& mat) {
    const auto& m = mat.m;
    Quaternion q;
    const float trace = m[0][0] + m[1][1] + m[2][2];
    // For a rotation, trace + 1 equals 4w², so s is 2|w| and at least 1 here, which keeps 0.5 / s
    // bounded. The identity has trace 3, giving s = 2 and w = 1.
    if (trace >= 0.0f) {
        const float s = std::sqrt(trace + 1.0f);
        q.w = s * 0.5f;
        const float f = 0.5f / s;
        q.x = f * (m[1][2] - m[2][1]);
        q.y = f * (m[2][0] - m[0][2]);
        q.z = f * (m[0][1] - m[1][0]);
        return q;
    }
    // The largest diagonal element picks the component computed from the square root.
    int axis;
    if (m[1][1] > m[0][0])
        axis = m[2][2] > m[1][1] ? 2 : 1;
    else
        axis = m[2][2] > m[0][0] ? 2 : 0;
    // Here s is twice the chosen component, again at least 1 for a rotation. A half turn about Z
    // has the diagonal -1, -1, 1: axis is 2, s = 2, z = 1 and w = 0.
    if (axis == 0) {
        const float s = std::sqrt(m[0][0] - (m[1][1] + m[2][2]) + 1.0f);
        q.x = s * 0.5f;
        const float f = 0.5f / s;
        q.y = f * (m[1][0] + m[0][1]);
        q.z = f * (m[2][0] + m[0][2]);
        q.w = f * (m[1][2] - m[2][1]);
    } else if (axis == 1) {
        const float s = std::sqrt(m[1][1] - (m[2][2] + m[0][0]) + 1.0f);
        q.y = s * 0.5f;
        const float f = 0.5f / s;
        q.z = f * (m[2][1] + m[1][2]);
        q.x = f * (m[1][0] + m[0][1]);
        q.w = f * (m[2][0] - m[0][2]);
    } else {
        const float s = std::sqrt(m[2][2] - (m[1][1] + m[0][0]) + 1.0f);
        q.z = s * 0.5f;
        const float f = 0.5f / s;
        q.x = f * (m[2][0] + m[0][2]);
        q.y = f * (m[2][1] + m[1][2]);
        q.w = f * (m[0][1] - m[1][0]);
    }
    return q;
}

// The product p * q; inline here so that Rotate's two products need no calls.
inline Quaternion Product(const Quaternion& p, const Quaternion& q) {
    // The cross term is q × p, not p × q; that order makes p act first.
    return {q.w * p.x + p.w * q.x + (q.y * p.z - q.z * p.y), q.w * p.y + p.w * q.y + (q.z * p.x - q.x * p.z),
            q.w * p.z + p.w * q.z + (q.x * p.y - q.y * p.x), q.w * p.w - (q.x * p.x + q.y * p.y + q.z * p.z)};
}

}  // namespace

// A non-unit axis gives a non-unit quaternion, since only the vector part scales with it.
Quaternion Quaternion::FromAxisAngle(const Vector3& axis, float angle) {
    const float half = angle * 0.5f;
    const float s = std::sin(half);
    return {axis.x * s, axis.y * s, axis.z * s, std::cos(half)};
}

Quaternion Quaternion::FromMatrix(const Matrix4& m) {
    return QuaternionOfRows(m);
}

Quaternion Quaternion::FromMatrix(const RotationRows& r) {
    return QuaternionOfRows(r);
}

Quaternion Quaternion::operator*(const Quaternion& q) const {
    return Product(*this, q);
}

float Quaternion::Length() const {
    return std::sqrt(x * x + y * y + z * z + w * w);
}

void Quaternion::Normalize() {
    const float len = Length();
    if (len == 0.0f) {
        *this = Identity;
        return;
    }
    x /= len;
    y /= len;
    z /= len;
    w /= len;
}

Vector3 Quaternion::Rotate(const Vector3& v) const {
    // A quaternion of length L also scales the vector by L². A quarter turn about +Y, (0, 0.707,
    // 0, 0.707), takes (1, 0, 0) to (0, 0, -1).
    const Quaternion r = Product(Product(Conjugate(), Quaternion(v.x, v.y, v.z, 0.0f)), *this);
    return {r.x, r.y, r.z};
}

void Quaternion::PostMultiplyAxisAngle(const Vector3& axis, float angle) {
    *this = *this * FromAxisAngle(axis, angle);
}

void Quaternion::PreMultiplyAxisAngle(const Vector3& axis, float angle) {
    *this = FromAxisAngle(axis, angle) * *this;
}

Quaternion QuaternionSlerpNormalized(const Quaternion& q1, const Quaternion& q2, float t) {
    const float u = ClampFloat(t, 0.0f, 1.0f);
    float cosine = Quaternion::Dot(q1, q2);
    // q and -q are the same rotation: go the shorter way round.
    float sign = 1.0f;
    if (cosine < 0.0f) {
        cosine = -cosine;
        sign = -1.0f;
    }
    float k1;
    float k2;
    // Dividing by the sine needs an angle clear of zero. A cosine above 1, from inputs longer than
    // unit, also takes the linear branch and never reaches acos. With cosine 0 and u = 0.5 both
    // weights are 0.707.
    if (1.0f - cosine > 0.001f) {
        const float omega = std::acos(cosine);
        const float sine = std::sin(omega);
        k1 = std::sin((1.0f - u) * omega) / sine;
        k2 = std::sin(u * omega) / sine;
    } else {
        // Nearly the same rotation: the arc is indistinguishable from the chord.
        k1 = 1.0f - u;
        k2 = u;
    }
    k2 *= sign;
    Quaternion r(k1 * q1.x + k2 * q2.x, k1 * q1.y + k2 * q2.y, k1 * q1.z + k2 * q2.z, k1 * q1.w + k2 * q2.w);
    const float len = r.Length();
    if (len == 0.0f) return Quaternion::Identity;
    return {r.x / len, r.y / len, r.z / len, r.w / len};
}

void QuaternionToAxisAngle(const Quaternion& q, Vector3* axis, float* angle) {
    const float len = q.Length();
    const float vectorLen = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z);
    if (len <= 0.001f || vectorLen == 0.0f) {
        *axis = Vector3::UnitZ;
        *angle = 0.0f;
        return;
    }
    // Clamped: rounding may put w/len a hair beyond 1.
    float a = 2.0f * std::acos(ClampFloat(q.w / len, -1.0f, 1.0f));
    // Twice the arc cosine lies in 0..2π, so a negative w gives more than a half turn: w = -0.707
    // yields 4.71, which becomes -1.57 about the same axis.
    while (a > kPi)
        a -= kTwoPi;
    while (a < -kPi)
        a += kTwoPi;
    *axis = {q.x / vectorLen, q.y / vectorLen, q.z / vectorLen};
    *angle = a;
}

}  // namespace zr
