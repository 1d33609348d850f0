/*
 * Builds rotations from quaternions or direction vectors, and multiplies, transposes and inverts
 * matrices. Axis-angle rotations are turned into quaternions first, and shared templates then fill
 * rows 0-2 of either matrix type. Translate, Scale and the axis multiplications go through
 * operator*, whose result is a separate matrix, so a matrix can be replaced by its own product.
 * General inversion works in double on a copy of the elements and rounds to float at the end.
 */
#include "core/math/matrix.h"

#include <cmath>

namespace zr {

namespace {

// R(q) into the first three rows of a matrix, fourth column zero.
template <class M>
void WriteRotation(M* out, const Quaternion& q) {
    auto& m = out->m;
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    // Nothing here divides by the quaternion's length, so q must be a unit quaternion or the rows
    // come out scaled and skewed. Row i is where axis i ends up: a quarter turn about Z, q about
    // (0, 0, 0.7071, 0.7071), makes row 0 (0, 1, 0) and row 1 (-1, 0, 0).
    m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[0][1] = 2.0f * (x * y + w * z);
    m[0][2] = 2.0f * (x * z - w * y);
    m[0][3] = 0.0f;
    m[1][0] = 2.0f * (x * y - w * z);
    m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[1][2] = 2.0f * (y * z + w * x);
    m[1][3] = 0.0f;
    m[2][0] = 2.0f * (x * z + w * y);
    m[2][1] = 2.0f * (y * z - w * x);
    m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
    m[2][3] = 0.0f;
}

template <class M>
void WriteOrientationWithUp(const Vector3& dir, const Vector3& up, M* out) {
    // up only has to be non-parallel to dir: a parallel pair has a zero cross product and gives no
    // right direction. Row 1 is derived again from dir, so a tilted up is corrected. With dir =
    // (0, 0.6, 0.8) and up = (0, 1, 0), the rows are (1, 0, 0), (0, 0.8, -0.6) and dir.
    const Vector3 right = Vector3::Cross(up, dir).Normalized();
    out->SetRow(0, right);
    out->SetRow(1, Vector3::Cross(dir, right));
    out->SetRow(2, dir);
}

template <class M>
void WriteOrientationKeepUp(const Vector3& dir, const Vector3& up, M* out) {
    // Here up is fixed and dir gives way. The same dir = (0, 0.6, 0.8) with up = (0, 1, 0) yields
    // the forward row (0, 0, 1), losing its tilt. up must be of unit length, because row 1 takes
    // it unchanged.
    const Vector3 right = Vector3::Cross(up, dir).Normalized();
    out->SetRow(0, right);
    out->SetRow(1, up);
    out->SetRow(2, Vector3::Cross(right, up).Normalized());
}

}  // namespace

RotationRows RotationRows::FromQuaternion(const Quaternion& q) {
    RotationRows r;
    WriteRotation(&r, q);
    return r;
}

RotationRows RotationRows::FromAxisAngle(const Vector3& axis, float angle) {
    return FromQuaternion(Quaternion::FromAxisAngle(axis, angle));
}

RotationRows RotationRows::FromMatrix(const Matrix4& m) {
    RotationRows r;
    // The fourth column is copied too, so it is zero in the result only if the source is affine.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m.m[i][j];
    return r;
}

RotationRows RotationRows::Transposed() const {
    RotationRows r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
        r.m[i][3] = 0.0f;
    }
    return r;
}

Matrix4 Matrix4::Translation(const Vector3& t) {
    Matrix4 r;
    r.SetTranslation(t);
    return r;
}

Matrix4 Matrix4::Scaling(const Vector3& s) {
    Matrix4 r;
    r.m[0][0] = s.x;
    r.m[1][1] = s.y;
    r.m[2][2] = s.z;
    return r;
}

Matrix4 Matrix4::Rotation(const Quaternion& q) {
    Matrix4 r;
    r.SetRotation(q);
    return r;
}

Matrix4 Matrix4::AxisRotation(const Vector3& axis, float angle) {
    return Rotation(Quaternion::FromAxisAngle(axis, angle));
}

Matrix4 Matrix4::operator*(const Matrix4& b) const {
    // The product is collected in a local, so neither operand changes while it is still being
    // read.
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[i][0] * b.m[0][j] + m[i][1] * b.m[1][j] + m[i][2] * b.m[2][j] + m[i][3] * b.m[3][j];
    return r;
}

// Exact comparison without tolerance: matrices that differ by rounding are unequal, and one
// holding a NaN is not equal even to itself.
bool Matrix4::operator==(const Matrix4& b) const {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            if (m[i][j] != b.m[i][j]) return false;
    return true;
}

void Matrix4::Translate(const Vector3& t) {
    *this = *this * Translation(t);
}

// Multiplying on the right scales the translation as well: row 3 of (1, 2, 3, 1) scaled by 2
// becomes (2, 4, 6, 1).
void Matrix4::Scale(const Vector3& s) {
    *this = *this * Scaling(s);
}

void Matrix4::SetRotation(const Quaternion& q) {
    WriteRotation(this, q);
}

void Matrix4::SetRotationTranslation(const RotationRows& r, const Vector3& t) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = r.m[i][j];
    m[3][0] = t.x;
    m[3][1] = t.y;
    m[3][2] = t.z;
    m[3][3] = 1.0f;
}

void Matrix4::SetAxisRotation(const Vector3& axis, float angle, const Vector3& t) {
    SetRotationTranslation(RotationRows::FromAxisAngle(axis, angle), t);
}

// The rotation's own row 3 is (0, 0, 0, 1), which is why the product keeps this matrix's row 3.
void Matrix4::PreMultiplyAxisRotation(const Vector3& axis, float angle) {
    *this = AxisRotation(axis, angle) * *this;
}

void Matrix4::RotateAxisAngle(const Vector3& axis, float angle) {
    // The product is complete before any row is overwritten. Copying back four columns also clears
    // the fourth column of rows 0-2.
    const RotationRows r = MultiplyRotation(*this, RotationRows::FromAxisAngle(axis, angle));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            m[i][j] = r.m[i][j];
}

RotationRows Matrix4::TransposedRotation() const {
    RotationRows r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
        r.m[i][3] = 0.0f;
    }
    return r;
}

Matrix4 Matrix4::Transposed() const {
    Matrix4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = m[j][i];
    return r;
}

Matrix4 Matrix4::InverseRigid() const {
    Matrix4 r;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            r.m[i][j] = m[j][i];
        r.m[i][3] = 0.0f;
    }
    // From p' = p·R + t follows p = p'·Rᵀ - t·Rᵀ, so element i is minus t dotted with row i. For a
    // quarter turn about Z with t = (5, 0, 0), the new row 3 is (0, 5, 0). This holds only for
    // unit, mutually perpendicular rows; scale needs Inverse.
    for (int i = 0; i < 3; ++i)
        r.m[3][i] = -(m[3][0] * m[i][0] + m[3][1] * m[i][1] + m[3][2] * m[i][2]);
    r.m[3][3] = 1.0f;
    return r;
}

namespace {

// The 2x2 minors of rows 0-1 (s) and rows 2-3 (c) from which the determinant and the adjugate of a
// 4x4 matrix are built; computed in double so that projection matrices invert cleanly.
struct Minors {
    double a[4][4];
    double s[6];
    double c[6];
    double det;

    explicit Minors(const float (&m)[4][4]) {
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                a[i][j] = m[i][j];
        // s and c use the same index order for column pairs: 01, 02, 03, 12, 13, 23.
        s[0] = a[0][0] * a[1][1] - a[1][0] * a[0][1];
        s[1] = a[0][0] * a[1][2] - a[1][0] * a[0][2];
        s[2] = a[0][0] * a[1][3] - a[1][0] * a[0][3];
        s[3] = a[0][1] * a[1][2] - a[1][1] * a[0][2];
        s[4] = a[0][1] * a[1][3] - a[1][1] * a[0][3];
        s[5] = a[0][2] * a[1][3] - a[1][2] * a[0][3];
        c[5] = a[2][2] * a[3][3] - a[3][2] * a[2][3];
        c[4] = a[2][1] * a[3][3] - a[3][1] * a[2][3];
        c[3] = a[2][1] * a[3][2] - a[3][1] * a[2][2];
        c[2] = a[2][0] * a[3][3] - a[3][0] * a[2][3];
        c[1] = a[2][0] * a[3][2] - a[3][0] * a[2][2];
        c[0] = a[2][0] * a[3][1] - a[3][0] * a[2][1];
        // Each minor of the upper rows is paired with the one from the two remaining columns, so
        // the indices add up to 5. For diag(2, 3, 4, 5) only s[0]·c[5] = 6·20 = 120 is non-zero.
        det = s[0] * c[5] - s[1] * c[4] + s[2] * c[3] + s[3] * c[2] - s[4] * c[1] + s[5] * c[0];
    }
};

}  // namespace

float Matrix4::Determinant() const {
    return static_cast<float>(Minors(m).det);
}

bool Matrix4::Inverse(Matrix4* out, float* determinant) const {
    const Minors n(m);
    // Written before the singularity test, so the caller gets the value on failure too. Rounding
    // to float can give 0 although the inverse exists: a uniform scale of 1e-20 has a determinant
    // near 1e-60.
    if (determinant) *determinant = static_cast<float>(n.det);
    // Only an exact zero counts as singular, so nearly singular matrices are still inverted. The
    // finiteness test is needed for NaN, which does not compare equal to zero.
    if (n.det == 0.0 || !std::isfinite(n.det)) return false;
    const double(&a)[4][4] = n.a;
    const double* s = n.s;
    const double* c = n.c;
    const double k = 1.0 / n.det;
    // The adjugate times 1/det. For diag(2, 3, 4, 5) the first element is 3·20/120 = 0.5.
    const double r[4][4] = {{(a[1][1] * c[5] - a[1][2] * c[4] + a[1][3] * c[3]) * k,
                             (-a[0][1] * c[5] + a[0][2] * c[4] - a[0][3] * c[3]) * k,
                             (a[3][1] * s[5] - a[3][2] * s[4] + a[3][3] * s[3]) * k,
                             (-a[2][1] * s[5] + a[2][2] * s[4] - a[2][3] * s[3]) * k},
                            {(-a[1][0] * c[5] + a[1][2] * c[2] - a[1][3] * c[1]) * k,
                             (a[0][0] * c[5] - a[0][2] * c[2] + a[0][3] * c[1]) * k,
                             (-a[3][0] * s[5] + a[3][2] * s[2] - a[3][3] * s[1]) * k,
                             (a[2][0] * s[5] - a[2][2] * s[2] + a[2][3] * s[1]) * k},
                            {(a[1][0] * c[4] - a[1][1] * c[2] + a[1][3] * c[0]) * k,
                             (-a[0][0] * c[4] + a[0][1] * c[2] - a[0][3] * c[0]) * k,
                             (a[3][0] * s[4] - a[3][1] * s[2] + a[3][3] * s[0]) * k,
                             (-a[2][0] * s[4] + a[2][1] * s[2] - a[2][3] * s[0]) * k},
                            {(-a[1][0] * c[3] + a[1][1] * c[1] - a[1][2] * c[0]) * k,
                             (a[0][0] * c[3] - a[0][1] * c[1] + a[0][2] * c[0]) * k,
                             (-a[3][0] * s[3] + a[3][1] * s[1] - a[3][2] * s[0]) * k,
                             (a[2][0] * s[3] - a[2][1] * s[1] + a[2][2] * s[0]) * k}};
    // All inputs were copied into n and r is complete, so out may point to this matrix.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out->m[i][j] = static_cast<float>(r[i][j]);
    return true;
}

void MultiplyMatrixByAxisRotation(Matrix4* m, const Vector3& axis, float angle) {
    *m = *m * Matrix4::AxisRotation(axis, angle);
}

void MultiplyMatrixByYRotation(Matrix4* m, float angle) {
    MultiplyMatrixByAxisRotation(m, Vector3::UnitY, angle);
}

void MakeOrientationWithUp(const Vector3& dir, const Vector3& up, Matrix4* out) {
    WriteOrientationWithUp(dir, up, out);
}

void MakeOrientationWithUp(const Vector3& dir, const Vector3& up, RotationRows* out) {
    WriteOrientationWithUp(dir, up, out);
}

// A dir pointing straight up or down is parallel to the fixed up vector and leaves row 0
// undefined.
void MakeOrientationFromDirection(const Vector3& dir, Matrix4* out) {
    WriteOrientationWithUp(dir, Vector3::UnitY, out);
}

void MakeOrientationFromDirection(const Vector3& dir, RotationRows* out) {
    WriteOrientationWithUp(dir, Vector3::UnitY, out);
}

void MakeOrientationKeepUp(const Vector3& dir, const Vector3& up, Matrix4* out) {
    WriteOrientationKeepUp(dir, up, out);
}

// The RotationRows overload also zeroes the fourth column through SetRow, while the Matrix4 one
// leaves the fourth column and row 3 as they were.
void MakeOrientationKeepUp(const Vector3& dir, const Vector3& up, RotationRows* out) {
    WriteOrientationKeepUp(dir, up, out);
}

}  // namespace zr
