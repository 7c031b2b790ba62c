/*
 * A two-float value type for plane geometry, with its arithmetic inline and largely usable in
 * constant expressions. Lengths build on one another: Normalized and Distance use Magnitude, which
 * takes the root of SqrMagnitude. The free operators and static helpers return new values, while
 * the compound assignments, Normalize and the mutable index operator change the object or expose
 * it to change. Stream and fmt output both go through ToString, so they print the same text.
 */
#pragma once

#include "engine/math/Mathf.h"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

struct Vector2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(float vx, float vy) : x(vx), y(vy) {}

    static constexpr Vector2 zero() { return {0.0f, 0.0f}; }
    static constexpr Vector2 one() { return {1.0f, 1.0f}; }
    static constexpr Vector2 up() { return {0.0f, 1.0f}; }
    static constexpr Vector2 down() { return {0.0f, -1.0f}; }
    static constexpr Vector2 left() { return {-1.0f, 0.0f}; }
    static constexpr Vector2 right() { return {1.0f, 0.0f}; }

    // Throws std::out_of_range outside 0..1.
    float& operator[](int index);
    float operator[](int index) const;

    // Without the root, enough for comparing lengths: (3, 4) gives 25 here and 5 from Magnitude.
    float SqrMagnitude() const { return x * x + y * y; }
    float Magnitude() const { return std::sqrt(SqrMagnitude()); }
    // Zero vector when too short to have a direction.
    Vector2 Normalized() const {
        const float mag = Magnitude();
        // The cutoff also keeps a zero length out of the division.
        return mag < 1e-5f ? zero() : Vector2{x / mag, y / mag};
    }
    void Normalize() { *this = Normalized(); }

    static constexpr float Dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
    static float Distance(Vector2 a, Vector2 b) { return Vector2{a.x - b.x, a.y - b.y}.Magnitude(); }
    // t is not limited, so values outside 0..1 extrapolate: from (0, 0) to (10, 0), t = 1.5 gives
    // (15, 0).
    static constexpr Vector2 LerpUnclamped(Vector2 a, Vector2 b, float t) {
        return {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
    }
    static constexpr Vector2 Lerp(Vector2 a, Vector2 b, float t) {
        return LerpUnclamped(a, b, Mathf::Clamp01(t));
    }
    static constexpr Vector2 Scale(Vector2 a, Vector2 b) { return {a.x * b.x, a.y * b.y}; }
    static constexpr Vector2 Min(Vector2 a, Vector2 b) {
        return {Mathf::Min(a.x, b.x), Mathf::Min(a.y, b.y)};
    }
    static constexpr Vector2 Max(Vector2 a, Vector2 b) {
        return {Mathf::Max(a.x, b.x), Mathf::Max(a.y, b.y)};
    }

    constexpr Vector2& operator+=(Vector2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vector2& operator-=(Vector2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    constexpr Vector2& operator*=(float s) {
        x *= s;
        y *= s;
        return *this;
    }
    constexpr Vector2& operator/=(float s) {
        x /= s;
        y /= s;
        return *this;
    }

    // "(1.00, 2.00)"
    std::string ToString() const;
};

constexpr Vector2 operator+(Vector2 a, Vector2 b) {
    return {a.x + b.x, a.y + b.y};
}
constexpr Vector2 operator-(Vector2 a, Vector2 b) {
    return {a.x - b.x, a.y - b.y};
}
constexpr Vector2 operator-(Vector2 v) {
    return {-v.x, -v.y};
}
constexpr Vector2 operator*(Vector2 v, float s) {
    return {v.x * s, v.y * s};
}
constexpr Vector2 operator*(float s, Vector2 v) {
    return {v.x * s, v.y * s};
}
constexpr Vector2 operator/(Vector2 v, float s) {
    return {v.x / s, v.y / s};
}
// Tolerant: positions that went through a little arithmetic still compare equal.
constexpr bool operator==(Vector2 a, Vector2 b) {
    // A squared distance below 1e-10 means less than 1e-5 apart. From 128 up, neighbouring floats
    // lie further apart than that, so there the test is in effect exact. The tolerance makes
    // equality non-transitive, so it does not suit hash keys.
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    return dx * dx + dy * dy < 1e-10f;
}

std::ostream& operator<<(std::ostream& os, Vector2 v);

} // namespace Engine

// Inherits the string parser, so width and alignment apply to the whole text, and a precision
// would cut characters, not decimals.
template <> struct fmt::formatter<Engine::Vector2> : fmt::formatter<std::string_view> {
    auto format(const Engine::Vector2& v, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(v.ToString(), ctx);
    }
};
