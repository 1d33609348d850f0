// Rotations as quaternions (x, y, z, w), w last.
//
// The product p*q rotates by p first and then by q, matching the matrix product: R(p*q) = R(p)·R(q),
// where R(q) is the matrix that Matrix4::SetRotation builds. The rotation by angle θ about a unit
// axis a is (a·sin(θ/2), cos(θ/2)); a positive angle about +Y takes +X to -Z and +Z to +X, about +Z
// it takes +X to +Y, about +X it takes +Y to +Z.
//
// For an object's orientation q (object space to world space), q*r turns the object about the world
// axis of r, and r*q turns it about its own axis.
#pragma once

#include <type_traits>

#include "core/math/vector.h"

namespace zr {

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}

    // The rotation by angle (radians) about axis; the axis is not normalised.
    static Quaternion FromAxisAngle(const Vector3& axis, float angle);
    // The quaternion of the 3x3 part of a matrix (for a rotation, its unit quaternion).
    static Quaternion FromMatrix(const Matrix4& m);
    static Quaternion FromMatrix(const RotationRows& r);

    // Rotation by this, then by q.
    Quaternion operator*(const Quaternion& q) const;
    Quaternion& operator*=(const Quaternion& q) { return *this = *this * q; }
    Quaternion operator-() const { return {-x, -y, -z, -w}; }
    bool operator==(const Quaternion& q) const { return x == q.x && y == q.y && z == q.z && w == q.w; }
    bool operator!=(const Quaternion& q) const { return !(*this == q); }

    Quaternion Conjugate() const { return {-x, -y, -z, w}; }
    // All four components times s.
    Quaternion Scale(float s) const { return {x * s, y * s, z * s, w * s}; }
    static float Dot(const Quaternion& a, const Quaternion& b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    float Length() const;
    // Divides by the four-component length; a zero quaternion becomes the identity.
    void Normalize();

    // v·R(this), computed as conj(q) * (v, 0) * q.
    Vector3 Rotate(const Vector3& v) const;

    // this = this * (axis, angle): turns about the world axis.
    void PostMultiplyAxisAngle(const Vector3& axis, float angle);
    // this = (axis, angle) * this: turns about the object's own axis.
    void PreMultiplyAxisAngle(const Vector3& axis, float angle);
    void PostRotateY(float angle) { PostMultiplyAxisAngle(Vector3::UnitY, angle); }
    void PostRotateZ(float angle) { PostMultiplyAxisAngle(Vector3::UnitZ, angle); }
    void PostRotateNegX(float angle) { PostMultiplyAxisAngle(Vector3(-1.0f, 0.0f, 0.0f), angle); }
    void PreRotateY(float angle) { PreMultiplyAxisAngle(Vector3::UnitY, angle); }

    static const Quaternion Identity;
};

inline constexpr Quaternion Quaternion::Identity{0.0f, 0.0f, 0.0f, 1.0f};

// Spherical linear interpolation from q1 (t = 0) to q2 (t = 1) along the shorter arc, t clamped to
// 0..1, the result divided by its four-component length.
Quaternion QuaternionSlerpNormalized(const Quaternion& q1, const Quaternion& q2, float t);

// The unit axis and the angle (wrapped into -π..π) of the rotation of q; q need not be unit length.
// A quaternion of length at most 0.001, or one without a vector part, gives angle 0 and axis (0, 0, 1).
void QuaternionToAxisAngle(const Quaternion& q, Vector3* axis, float* angle);

static_assert(sizeof(Quaternion) == 16, "Quaternion is four floats, w last");
static_assert(std::is_trivially_copyable_v<Quaternion>);

}  // namespace zr
