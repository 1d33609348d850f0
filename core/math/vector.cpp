/*
 * Multiplies row vectors by matrices, so each result component combines the vector with one matrix
 * column.
 */
#include "core/math/vector.h"

#include "core/math/matrix.h"

namespace zr {

// The fourth column is never read, so a projection's w is lost.
Vector3 Vector3::TransformPoint(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

// The result is not renormalised: a scale in the matrix changes its length.
Vector3 Vector3::TransformNormal(const Vector3& v, const Matrix4& m) {
    return {v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0],
            v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1],
            v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2]};
}

Vector3 Vector3::TransformNormal(const Vector3& v, const RotationRows& r) {
    return {v.x * r.m[0][0] + v.y * r.m[1][0] + v.z * r.m[2][0],
            v.x * r.m[0][1] + v.y * r.m[1][1] + v.z * r.m[2][1],
            v.x * r.m[0][2] + v.y * r.m[1][2] + v.z * r.m[2][2]};
}

}  // namespace zr
