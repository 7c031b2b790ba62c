#pragma once

#include "engine/math/Vector3.h"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

// A rotation. Angles are in degrees; a positive angle about an axis turns clockwise when seen looking
// down that axis from its tip (left-handed): AngleAxis(90, up) turns forward into right.
struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;

    constexpr Quaternion() = default;
    constexpr Quaternion(float qx, float qy, float qz, float qw) : x(qx), y(qy), z(qz), w(qw) {}

    static constexpr Quaternion identity() { return {0.0f, 0.0f, 0.0f, 1.0f}; }

    // Rotates z degrees about forward, then x about right, then y about up:
    // AngleAxis(y, up) * AngleAxis(x, right) * AngleAxis(z, forward).
    static Quaternion Euler(float xDegrees, float yDegrees, float zDegrees);
    static Quaternion Euler(Vector3 degrees) { return Euler(degrees.x, degrees.y, degrees.z); }
    // The angles Euler() takes back, each in [0, 360). At x = 90 or 270 (gimbal lock) z is 0 and y carries
    // the whole turn about the vertical.
    Vector3 eulerAngles() const;

    static Quaternion AngleAxis(float angleDegrees, Vector3 axis);
    // Inverse of AngleAxis; the identity gives angle 0 about right.
    void ToAngleAxis(float& angleDegrees, Vector3& axis) const;

    // Rotation whose +z is forward and whose +y is as close to up as possible. Identity for a zero
    // forward. When forward is parallel to up, the shortest turn from +z onto forward.
    static Quaternion LookRotation(Vector3 forward, Vector3 up = Vector3::up());
    // Shortest turn taking from's direction onto to's. Opposite directions turn 180 degrees about the
    // axis nearest to up (or to right when from is vertical).
    static Quaternion FromToRotation(Vector3 from, Vector3 to);

    static Quaternion Inverse(Quaternion q);
    static constexpr float Dot(Quaternion a, Quaternion b) {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
    // Degrees between the two rotations, in [0, 180].
    static float Angle(Quaternion a, Quaternion b);

    // t is clamped to [0, 1]; both take the shorter way round.
    static Quaternion Slerp(Quaternion a, Quaternion b, float t);
    static Quaternion SlerpUnclamped(Quaternion a, Quaternion b, float t);
    static Quaternion Lerp(Quaternion a, Quaternion b, float t);
    static Quaternion LerpUnclamped(Quaternion a, Quaternion b, float t);
    // Turns from towards to by at most maxDegreesDelta, without overshooting.
    static Quaternion RotateTowards(Quaternion from, Quaternion to, float maxDegreesDelta);

    // Identity when (nearly) zero.
    Quaternion Normalized() const;
    void Normalize() { *this = Normalized(); }

    // "(0.00000, 0.00000, 0.00000, 1.00000)"
    std::string ToString() const;
};

// Composition: (a * b) * v == a * (b * v), i.e. b is applied first.
constexpr Quaternion operator*(Quaternion a, Quaternion b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y + a.y * b.w + a.z * b.x - a.x * b.z,
            a.w * b.z + a.z * b.w + a.x * b.y - a.y * b.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

constexpr Vector3 operator*(Quaternion q, Vector3 v) {
    const float x2 = q.x * 2.0f, y2 = q.y * 2.0f, z2 = q.z * 2.0f;
    const float xx = q.x * x2, yy = q.y * y2, zz = q.z * z2;
    const float xy = q.x * y2, xz = q.x * z2, yz = q.y * z2;
    const float wx = q.w * x2, wy = q.w * y2, wz = q.w * z2;
    return {(1.0f - (yy + zz)) * v.x + (xy - wz) * v.y + (xz + wy) * v.z,
            (xy + wz) * v.x + (1.0f - (xx + zz)) * v.y + (yz - wx) * v.z,
            (xz - wy) * v.x + (yz + wx) * v.y + (1.0f - (xx + yy)) * v.z};
}

// Same rotation: q and -q compare equal.
constexpr bool operator==(Quaternion a, Quaternion b) {
    return Mathf::Abs(Quaternion::Dot(a, b)) > 1.0f - 1e-6f;
}

std::ostream& operator<<(std::ostream& os, Quaternion q);

} // namespace Engine

template <> struct fmt::formatter<Engine::Quaternion> : fmt::formatter<std::string_view> {
    auto format(const Engine::Quaternion& q, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(q.ToString(), ctx);
    }
};
