/*
 * Four-float value type whose arithmetic works component by component and can run at compile time,
 * while indexing, text and stream output are defined out of line. The fmt formatter at the end
 * renders through ToString, so a format spec applies to the finished string and not to the
 * numbers.
 */
#pragma once

#include "engine/math/Vector3.h"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

// Homogeneous coordinates and matrix rows/columns.
struct Vector4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(float vx, float vy, float vz, float vw) : x(vx), y(vy), z(vz), w(vw) {}
    // With the default w of 0 a matrix translation has no effect on the vector; pass 1 for a
    // point.
    constexpr explicit Vector4(Vector3 v, float vw = 0.0f) : x(v.x), y(v.y), z(v.z), w(vw) {}

    static constexpr Vector4 zero() { return {0.0f, 0.0f, 0.0f, 0.0f}; }
    static constexpr Vector4 one() { return {1.0f, 1.0f, 1.0f, 1.0f}; }

    // Throws std::out_of_range outside 0..3.
    float& operator[](int index);
    float operator[](int index) const;

    constexpr Vector3 xyz() const { return {x, y, z}; }

    constexpr float SqrMagnitude() const { return x * x + y * y + z * z + w * w; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    static constexpr float Dot(Vector4 a, Vector4 b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

    // "(1.00, 2.00, 3.00, 4.00)"
    std::string ToString() const;
};

constexpr Vector4 operator+(Vector4 a, Vector4 b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
constexpr Vector4 operator-(Vector4 a, Vector4 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
constexpr Vector4 operator-(Vector4 v) {
    return {-v.x, -v.y, -v.z, -v.w};
}
constexpr Vector4 operator*(Vector4 v, float s) {
    return {v.x * s, v.y * s, v.z * s, v.w * s};
}
constexpr Vector4 operator*(float s, Vector4 v) {
    return v * s;
}
constexpr Vector4 operator/(Vector4 v, float s) {
    return {v.x / s, v.y / s, v.z / s, v.w / s};
}
constexpr bool operator==(Vector4 a, Vector4 b) {
    // Tolerant comparison: the squared distance must stay below 1e-10, a distance of about 1e-5. A
    // difference of 0.000005 in x gives 2.5e-11 and counts as equal; a NaN on either side gives
    // false.
    return (a - b).SqrMagnitude() < 1e-10f;
}

std::ostream& operator<<(std::ostream& os, Vector4 v);

} // namespace Engine

template <> struct fmt::formatter<Engine::Vector4> : fmt::formatter<std::string_view> {
    auto format(const Engine::Vector4& v, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(v.ToString(), ctx);
    }
};
