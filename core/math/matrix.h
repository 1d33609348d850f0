// 4x4 matrices for row vectors: m[row][column], a point p becomes p·M, the translation sits in row 3.
// A·B applies A first and then B. As an affine transform, rows 0-2 hold rotation and scale with a
// zero fourth column and row 3 holds the translation with m[3][3] = 1.
#pragma once

#include <type_traits>

#include "core/math/quaternion.h"
#include "core/math/vector.h"

namespace zr {

struct Matrix4;

// A pure rotation: the first three rows of a Matrix4, fourth column zero.
struct RotationRows {
    float m[3][4] = {{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}};

    // R(q), the rotation matrix of a unit quaternion.
    static RotationRows FromQuaternion(const Quaternion& q);
    // R(axis, angle); the axis is not normalised.
    static RotationRows FromAxisAngle(const Vector3& axis, float angle);
    // Rows 0-2 of a matrix.
    static RotationRows FromMatrix(const Matrix4& m);

    Vector3 Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    void SetRow(int i, const Vector3& v) {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
        m[i][3] = 0.0f;
    }
    RotationRows Transposed() const;

    static const RotationRows Identity;
};

inline constexpr RotationRows RotationRows::Identity{};

struct Matrix4 {
    float m[4][4] = {{1.0f, 0.0f, 0.0f, 0.0f},
                     {0.0f, 1.0f, 0.0f, 0.0f},
                     {0.0f, 0.0f, 1.0f, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};

    Vector3 Row(int i) const { return {m[i][0], m[i][1], m[i][2]}; }
    Vector3 Column(int j) const { return {m[0][j], m[1][j], m[2][j]}; }
    Vector3 GetTranslation() const { return Row(3); }
    void SetTranslation(const Vector3& t) {
        m[3][0] = t.x;
        m[3][1] = t.y;
        m[3][2] = t.z;
    }
    // Writes x, y, z of row i and leaves its fourth column alone.
    void SetRow(int i, const Vector3& v) {
        m[i][0] = v.x;
        m[i][1] = v.y;
        m[i][2] = v.z;
    }

    // The identity with row 3 = (t, 1).
    static Matrix4 Translation(const Vector3& t);
    // diag(s, 1).
    static Matrix4 Scaling(const Vector3& s);
    // R(q) with zero translation.
    static Matrix4 Rotation(const Quaternion& q);
    // R(axis, angle) with zero translation.
    static Matrix4 AxisRotation(const Vector3& axis, float angle);

    // A·B: A first, then B.
    Matrix4 operator*(const Matrix4& b) const;
    Matrix4& operator*=(const Matrix4& b) { return *this = *this * b; }
    bool operator==(const Matrix4& b) const;
    bool operator!=(const Matrix4& b) const { return !(*this == b); }

    // this = this·T(t).
    void Translate(const Vector3& t);
    // this = this·diag(s, 1).
    void Scale(const Vector3& s);
    // Rows 0-2 = R(q) with a zero fourth column; row 3 untouched.
    void SetRotation(const Quaternion& q);
    // Rows 0-2 = r, row 3 = (t, 1).
    void SetRotationTranslation(const RotationRows& r, const Vector3& t);
    // Rows 0-2 = R(axis, angle), row 3 = (t, 1).
    void SetAxisRotation(const Vector3& axis, float angle, const Vector3& t);
    // this = R(axis, angle)·this: turns about the object's own axis; the translation stays.
    void PreMultiplyAxisRotation(const Vector3& axis, float angle);
    void PreRotateAxisAngle(const Vector3& axis, float angle) { PreMultiplyAxisRotation(axis, angle); }
    // Rows 0-2 = 3x3(this)·R(axis, angle); row 3 unchanged.
    void RotateAxisAngle(const Vector3& axis, float angle);

    // 3x3(a)·3x3(b); translations are not involved. Either side may be a Matrix4 or RotationRows.
    template <class A, class B>
    static RotationRows MultiplyRotation(const A& a, const B& b);

    // Transpose of the 3x3 part (the inverse of a pure rotation).
    RotationRows TransposedRotation() const;
    // Full 4x4 transpose.
    Matrix4 Transposed() const;
    // Inverse of a rotation-plus-translation matrix: rows 0-2 the transposed rotation, row 3 the
    // translation taken back through it.
    Matrix4 InverseRigid() const;
    // General inverse. False, leaving *out alone, when the matrix is singular.
    bool Inverse(Matrix4* out, float* determinant = nullptr) const;
    float Determinant() const;

    static const Matrix4 Identity;
};

inline constexpr Matrix4 Matrix4::Identity{};

template <class A, class B>
RotationRows Matrix4::MultiplyRotation(const A& a, const B& b) {
    static_assert(std::is_same_v<A, Matrix4> || std::is_same_v<A, RotationRows>);
    static_assert(std::is_same_v<B, Matrix4> || std::is_same_v<B, RotationRows>);
    RotationRows r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        r.m[i][3] = 0.0f;
    }
    return r;
}

// M = M·R(axis, angle), the rotation with zero translation (so the translation row turns too).
void MultiplyMatrixByAxisRotation(Matrix4* m, const Vector3& axis, float angle);
// M = M·R((0, 1, 0), angle).
void MultiplyMatrixByYRotation(Matrix4* m, float angle);

// Writes only the 3x3 part: row 0 = normalize(up × dir), row 1 = dir × row 0, row 2 = dir as given
// (not normalised). The rows are right, up and forward of an object facing along dir.
void MakeOrientationWithUp(const Vector3& dir, const Vector3& up, Matrix4* out);
void MakeOrientationWithUp(const Vector3& dir, const Vector3& up, RotationRows* out);
// MakeOrientationWithUp with up = (0, 1, 0).
void MakeOrientationFromDirection(const Vector3& dir, Matrix4* out);
void MakeOrientationFromDirection(const Vector3& dir, RotationRows* out);
// The same as MakeOrientationWithUp(a, b).
inline void MakeOrientationFromAxis(const Vector3& a, const Vector3& b, Matrix4* out) {
    MakeOrientationWithUp(a, b, out);
}
// Writes only the 3x3 part: row 0 = normalize(up × dir), row 1 = up as given, row 2 =
// normalize(row 0 × up). Keeps the up direction and turns the forward row into its plane.
void MakeOrientationKeepUp(const Vector3& dir, const Vector3& up, Matrix4* out);
void MakeOrientationKeepUp(const Vector3& dir, const Vector3& up, RotationRows* out);

static_assert(sizeof(Matrix4) == 64, "Matrix4 is 16 floats");
static_assert(sizeof(RotationRows) == 48, "RotationRows is 12 floats");
static_assert(std::is_trivially_copyable_v<Matrix4> && std::is_trivially_copyable_v<RotationRows>);

}  // namespace zr
