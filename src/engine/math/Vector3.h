/*
 * The three-float value type for positions, directions and scales, which the quaternion and matrix
 * code also takes and returns. Short arithmetic is inline, and the longer operations are defined
 * out of line on top of Dot, Cross and SqrMagnitude. Input without a usable direction yields a
 * zero vector rather than an error, and callers test for that to choose a fallback. Stream and fmt
 * output share ToString.
 */
#pragma once

#include "engine/math/Mathf.h"
#include "engine/math/Vector2.h"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

// Left-handed, y up, z forward, x right.
struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(float vx, float vy, float vz = 0.0f) : x(vx), y(vy), z(vz) {}
    // Explicit so that a Vector2 does not slip into 3D arithmetic unnoticed with z = 0.
    constexpr explicit Vector3(Vector2 v, float vz = 0.0f) : x(v.x), y(v.y), z(vz) {}

    static constexpr Vector3 zero() { return {0.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 one() { return {1.0f, 1.0f, 1.0f}; }
    static constexpr Vector3 up() { return {0.0f, 1.0f, 0.0f}; }
    static constexpr Vector3 down() { return {0.0f, -1.0f, 0.0f}; }
    static constexpr Vector3 left() { return {-1.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 right() { return {1.0f, 0.0f, 0.0f}; }
    static constexpr Vector3 forward() { return {0.0f, 0.0f, 1.0f}; }
    static constexpr Vector3 back() { return {0.0f, 0.0f, -1.0f}; }

    // Throws std::out_of_range outside 0..2.
    float& operator[](int index);
    float operator[](int index) const;

    constexpr Vector2 xy() const { return {x, y}; }

    constexpr float SqrMagnitude() const { return x * x + y * y + z * z; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // Zero vector when too short to have a direction.
    Vector3 Normalized() const {
        // Quaternion::AngleAxis and LookRotation detect a missing direction by comparing the
        // result's SqrMagnitude with exactly 0, so the short case has to return a true zero, not a
        // tiny vector.
        const float mag = Magnitude();
        return mag < 1e-5f ? zero() : Vector3{x / mag, y / mag, z / mag};
    }
    void Normalize() { *this = Normalized(); }

    static constexpr float Dot(Vector3 a, Vector3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
    // The ordinary formula; in left-handed space Cross(right, up) == forward.
    static constexpr Vector3 Cross(Vector3 a, Vector3 b) {
        // Swapping a and b flips the sign, and parallel vectors give zero. For right and up only
        // the last component survives: 1 * 1 - 0 * 0 = 1, so (0, 0, 1).
        return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
    }
    static float Distance(Vector3 a, Vector3 b) {
        return Vector3{a.x - b.x, a.y - b.y, a.z - b.z}.Magnitude();
    }
    static constexpr Vector3 LerpUnclamped(Vector3 a, Vector3 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
    }
    static constexpr Vector3 Lerp(Vector3 a, Vector3 b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    static constexpr Vector3 Scale(Vector3 a, Vector3 b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
    // Per component, so the result may equal neither input: (1, 5, 0) and (2, 3, 0) give (1, 3,
    // 0).
    static constexpr Vector3 Min(Vector3 a, Vector3 b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y), Mathf::Min(a.z, b.z)};
    }
    static constexpr Vector3 Max(Vector3 a, Vector3 b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y), Mathf::Max(a.z, b.z)};
    }

    // Zero when onNormal is zero.
    static Vector3 Project(Vector3 v, Vector3 onNormal);
    // Removes the part of v along planeNormal, which may have any length. A zero normal leaves v
    // unchanged, since Project then returns zero.
    static Vector3 ProjectOnPlane(Vector3 v, Vector3 planeNormal);
    // inNormal is expected to be unit length.
    static Vector3 Reflect(Vector3 inDirection, Vector3 inNormal);
    // Unsigned, degrees in [0, 180]; 0 when either vector is zero.
    static float Angle(Vector3 from, Vector3 to);
    // Angle, positive when turning from onto to is a positive rotation about axis (as with
    // Quaternion::AngleAxis), i.e. when Cross(from, to) points along axis.
    static float SignedAngle(Vector3 from, Vector3 to, Vector3 axis);
    static Vector3 ClampMagnitude(Vector3 v, float maxLength);
    // Steps in a straight line and lands exactly on target once it is within reach. Going from 0
    // to 10 on x, a step of 3 gives 3, 12 gives 10 and -3 gives -3.
    static Vector3 MoveTowards(Vector3 current, Vector3 target, float maxDistanceDelta);

    constexpr Vector3& operator+=(Vector3 o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vector3& operator-=(Vector3 o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr Vector3& operator*=(float s) {
        x *= s;
        y *= s;
        z *= s;
        return *this;
    }
    constexpr Vector3& operator/=(float s) {
        x /= s;
        y /= s;
        z /= s;
        return *this;
    }

    // "(1.00, 2.00, 3.00)"
    std::string ToString() const;
};

constexpr Vector3 operator+(Vector3 a, Vector3 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
constexpr Vector3 operator-(Vector3 a, Vector3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
constexpr Vector3 operator-(Vector3 v) {
    return {-v.x, -v.y, -v.z};
}
constexpr Vector3 operator*(Vector3 v, float s) {
    return {v.x * s, v.y * s, v.z * s};
}
constexpr Vector3 operator*(float s, Vector3 v) {
    return {v.x * s, v.y * s, v.z * s};
}
constexpr Vector3 operator/(Vector3 v, float s) {
    return {v.x / s, v.y / s, v.z / s};
}
// Tolerant: positions that went through a little arithmetic still compare equal.
constexpr bool operator==(Vector3 a, Vector3 b) {
    // Less than 1e-5 apart, roughly the cutoff length in Normalized, so a vector too short to
    // normalise also compares equal to zero().
    return (a - b).SqrMagnitude() < 1e-10f;
}

std::ostream& operator<<(std::ostream& os, Vector3 v);

} // namespace Engine

template <> struct fmt::formatter<Engine::Vector3> : fmt::formatter<std::string_view> {
    auto format(const Engine::Vector3& v, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(v.ToString(), ctx);
    }
};
