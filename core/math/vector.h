// 2- and 3-component vectors. Points and directions are row vectors: a point p is transformed by a
// matrix M as p·M, with the translation in M's last row.
#pragma once

#include <cmath>
#include <cstdint>
#include <type_traits>

#include "core/math/scalar.h"

namespace zr {

struct Matrix4;
struct RotationRows;

// A pair of integers, such as a screen pixel.
struct IntPoint {
    int32_t x = 0;
    int32_t y = 0;
};

// Screen points and 2D sizes.
struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float x_, float y_) : x(x_), y(y_) {}

    Vector2 operator+(const Vector2& b) const { return {x + b.x, y + b.y}; }
    Vector2 operator-(const Vector2& b) const { return {x - b.x, y - b.y}; }
    Vector2 operator*(float s) const { return {x * s, y * s}; }
    bool operator==(const Vector2& b) const { return x == b.x && y == b.y; }
    bool operator!=(const Vector2& b) const { return !(*this == b); }

    // Each coordinate truncated toward zero.
    IntPoint ToIntPoint() const { return {TruncateToInt(x), TruncateToInt(y)}; }

    static const Vector2 One;
};

inline constexpr Vector2 Vector2::One{1.0f, 1.0f};

// Points, directions and extents.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}

    Vector3 operator+(const Vector3& b) const { return {x + b.x, y + b.y, z + b.z}; }
    Vector3 operator-(const Vector3& b) const { return {x - b.x, y - b.y, z - b.z}; }
    Vector3 operator-() const { return {-x, -y, -z}; }
    Vector3 operator*(float s) const { return {x * s, y * s, z * s}; }
    // Multiplies by 1/s.
    Vector3 operator/(float s) const {
        const float inv = 1.0f / s;
        return {x * inv, y * inv, z * inv};
    }
    Vector3& operator+=(const Vector3& b) {
        x += b.x;
        y += b.y;
        z += b.z;
        return *this;
    }
    Vector3& operator-=(const Vector3& b) {
        x -= b.x;
        y -= b.y;
        z -= b.z;
        return *this;
    }
    Vector3& operator*=(float s) {
        Scale(s);
        return *this;
    }
    bool operator==(const Vector3& b) const { return x == b.x && y == b.y && z == b.z; }
    bool operator!=(const Vector3& b) const { return !(*this == b); }

    Vector3 Negate() const { return {-x, -y, -z}; }
    // Scales in place.
    void Scale(float s) {
        x *= s;
        y *= s;
        z *= s;
    }
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
    float LengthSquared() const { return x * x + y * y + z * z; }

    // Divides by the length; a zero vector becomes unit Z (0, 0, 1).
    void Normalize() {
        const float len = Length();
        if (len == 0.0f) {
            *this = {0.0f, 0.0f, 1.0f};
            return;
        }
        x /= len;
        y /= len;
        z /= len;
    }
    // A normalised copy (same rule for the zero vector).
    Vector3 Normalized() const {
        Vector3 v = *this;
        v.Normalize();
        return v;
    }

    static float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // a × b; in this left-handed world UnitX × UnitY = UnitZ.
    static Vector3 Cross(const Vector3& a, const Vector3& b) {
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    // p·M including the translation row (w taken as 1, no division).
    static Vector3 TransformPoint(const Vector3& p, const Matrix4& m);
    // v times the 3x3 part of M (translation ignored).
    static Vector3 TransformNormal(const Vector3& v, const Matrix4& m);
    static Vector3 TransformNormal(const Vector3& v, const RotationRows& r);

    static const Vector3 Zero;
    static const Vector3 One;
    static const Vector3 UnitX;
    static const Vector3 UnitY;
    static const Vector3 UnitZ;
};

inline constexpr Vector3 Vector3::Zero{0.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::One{1.0f, 1.0f, 1.0f};
inline constexpr Vector3 Vector3::UnitX{1.0f, 0.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitY{0.0f, 1.0f, 0.0f};
inline constexpr Vector3 Vector3::UnitZ{0.0f, 0.0f, 1.0f};

inline Vector3 operator*(float s, const Vector3& v) {
    return v * s;
}

// Component-wise a + (b - a) * t, with t clamped to 0..1.
inline Vector3 LerpVector3(const Vector3& a, const Vector3& b, float t) {
    const float c = ClampFloat(t, 0.0f, 1.0f);
    return {a.x + (b.x - a.x) * c, a.y + (b.y - a.y) * c, a.z + (b.z - a.z) * c};
}

static_assert(sizeof(Vector2) == 8, "Vector2 is two floats");
static_assert(sizeof(Vector3) == 12, "Vector3 is three floats");
static_assert(std::is_trivially_copyable_v<Vector2> && std::is_trivially_copyable_v<Vector3>);

}  // namespace zr
