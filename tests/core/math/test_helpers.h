// Comparisons shared by the math tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <vector>

#include "core/math/math.h"

namespace zr {

// These operators stand in the namespace of the types they print, so argument-dependent lookup
// finds them from inside gtest templates when a failure message is built.
inline std::ostream& operator<<(std::ostream& os, const Vector3& v) {
    return os << "(" << v.x << ", " << v.y << ", " << v.z << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Vector2& v) {
    return os << "(" << v.x << ", " << v.y << ")";
}
inline std::ostream& operator<<(std::ostream& os, const Quaternion& q) {
    return os << "(" << q.x << ", " << q.y << ", " << q.z << ", " << q.w << ")";
}

namespace test {

// This bound is absolute and applies per component. Near 100, neighbouring floats are already
// about 7.6e-6 apart, so larger values may need a wider bound.
constexpr float kTolerance = 1e-5f;

// Any comparison with NaN is false, so a NaN component ends in the failure branch. The returned
// result carries its own message, and callers can stream more onto it.
inline ::testing::AssertionResult Near(const Vector3& a, const Vector3& b, float tol = kTolerance) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}

inline ::testing::AssertionResult Near(const Vector2& a, const Vector2& b, float tol = kTolerance) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}

// The sign counts here: q and -q are reported as different. Use SameRotation when only the
// rotation matters.
inline ::testing::AssertionResult Near(const Quaternion& a, const Quaternion& b, float tol = kTolerance) {
    if (std::fabs(a.x - b.x) <= tol && std::fabs(a.y - b.y) <= tol && std::fabs(a.z - b.z) <= tol &&
        std::fabs(a.w - b.w) <= tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is not within " << tol << " of " << b;
}

// q and -q are the same rotation.
inline ::testing::AssertionResult SameRotation(const Quaternion& a, const Quaternion& b,
                                               float tol = kTolerance) {
    if (Near(a, b, tol) || Near(a, -b, tol)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << a << " is neither " << b << " nor its negation";
}

inline ::testing::AssertionResult Near(const Matrix4& a, const Matrix4& b, float tol = kTolerance) {
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            // The negated <= is deliberate in effect: a NaN difference counts as a mismatch,
            // whereas testing for > tol would let it through. The first mismatch ends the search.
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= tol)) {
                return ::testing::AssertionFailure()
                       << "element [" << i << "][" << j << "] is " << a.m[i][j] << ", expected " << b.m[i][j];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult Near(const RotationRows& a, const RotationRows& b, float tol = kTolerance) {
    for (int i = 0; i < 3; ++i) {
        // Rotation rows are three rows of four, and the fourth column is compared as well.
        for (int j = 0; j < 4; ++j) {
            if (!(std::fabs(a.m[i][j] - b.m[i][j]) <= tol)) {
                return ::testing::AssertionFailure()
                       << "element [" << i << "][" << j << "] is " << a.m[i][j] << ", expected " << b.m[i][j];
            }
        }
    }
    return ::testing::AssertionSuccess();
}

// Taking a reference to a 4x4 array lets callers pass nested braces, laid out as the rows of m. A
// row with fewer than four values is filled up with zeros.
inline Matrix4 MakeMatrix(const float (&v)[4][4]) {
    Matrix4 m;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            m.m[i][j] = v[i][j];
    return m;
}

// A few unit quaternions in general position (no zero components), and the half turns about the
// axes, which take FromMatrix down its branches.
inline std::vector<Quaternion> SampleRotations() {
    // Tests pick entries by position, such as [5], [6] and [7], and expect general rotations
    // there, so add new entries at the end.
    std::vector<Quaternion> qs = {
        {0.0f, 0.0f, 0.0f, 1.0f},
        {1.0f, 0.0f, 0.0f, 0.0f},
        {0.0f, 1.0f, 0.0f, 0.0f},
        {0.0f, 0.0f, 1.0f, 0.0f},
        {0.70710678f, 0.70710678f, 0.0f, 0.0f},
        {0.1f, 0.2f, 0.3f, 0.9f},
        {-0.5f, 0.4f, 0.6f, -0.3f},
        {0.7f, -0.1f, 0.2f, 0.1f},
        {0.2f, 0.8f, -0.3f, -0.2f},
        {-0.3f, 0.1f, 0.9f, 0.05f},
        {0.5f, 0.5f, 0.5f, -0.5f},
    };
    // Several entries are not of unit length as written: (0.1, 0.2, 0.3, 0.9) has length of about
    // 0.975. Tests rely on unit length, for example when using the conjugate as the inverse.
    for (Quaternion& q : qs)
        q.Normalize();
    return qs;
}

}  // namespace test
}  // namespace zr
