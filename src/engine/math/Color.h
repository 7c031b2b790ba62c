/*
 * Holds a four-channel float colour with named constants, blending, channel-wise arithmetic and
 * text output. Arithmetic treats alpha like the other channels and clamps nothing, so sums may
 * leave [0, 1] and a caller that needs the range must clamp. Stream and fmt output both go through
 * ToString.
 */
#pragma once

#include "engine/math/Mathf.h"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

// Linear RGBA, channels nominally in [0, 1] but never clamped.
struct Color {
    float r = 0.0f;
    float g = 0.0f;
    float b = 0.0f;
    // Opaque by default, so a default-constructed colour equals black() and not clear().
    float a = 1.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue, float alpha = 1.0f)
        : r(red), g(green), b(blue), a(alpha) {}

    static constexpr Color red() { return {1.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color green() { return {0.0f, 1.0f, 0.0f, 1.0f}; }
    static constexpr Color blue() { return {0.0f, 0.0f, 1.0f, 1.0f}; }
    static constexpr Color white() { return {1.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color black() { return {0.0f, 0.0f, 0.0f, 1.0f}; }
    static constexpr Color yellow() { return {1.0f, 0.92156863f, 0.015686275f, 1.0f}; }
    static constexpr Color cyan() { return {0.0f, 1.0f, 1.0f, 1.0f}; }
    static constexpr Color magenta() { return {1.0f, 0.0f, 1.0f, 1.0f}; }
    static constexpr Color gray() { return {0.5f, 0.5f, 0.5f, 1.0f}; }
    static constexpr Color grey() { return gray(); }
    static constexpr Color clear() { return {0.0f, 0.0f, 0.0f, 0.0f}; }

    // A t outside [0, 1] extrapolates: from 0.2 to 0.6, t = 2 gives 1.0.
    static constexpr Color LerpUnclamped(Color x, Color y, float t) {
        return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
    }
    static constexpr Color Lerp(Color x, Color y, float t) { return LerpUnclamped(x, y, Mathf::Clamp01(t)); }

    // "RGBA(1.000, 0.000, 0.000, 1.000)"
    std::string ToString() const;
};

constexpr Color operator+(Color x, Color y) {
    return {x.r + y.r, x.g + y.g, x.b + y.b, x.a + y.a};
}
constexpr Color operator-(Color x, Color y) {
    return {x.r - y.r, x.g - y.g, x.b - y.b, x.a - y.a};
}
constexpr Color operator*(Color x, Color y) {
    return {x.r * y.r, x.g * y.g, x.b * y.b, x.a * y.a};
}
// Alpha is scaled too: white() * 0.5f is half-transparent grey, not opaque grey.
constexpr Color operator*(Color c, float s) {
    return {c.r * s, c.g * s, c.b * s, c.a * s};
}
constexpr Color operator*(float s, Color c) {
    return c * s;
}
constexpr Color operator/(Color c, float s) {
    return {c.r / s, c.g / s, c.b / s, c.a / s};
}

// Tolerant: colours within about 1e-5 per channel compare equal.
constexpr bool operator==(Color x, Color y) {
    // The limit applies to the squared distance over all four channels together: a difference of
    // 6e-6 in each sums to 1.44e-10 and compares unequal.
    const float dr = x.r - y.r, dg = x.g - y.g, db = x.b - y.b, da = x.a - y.a;
    return dr * dr + dg * dg + db * db + da * da < 9.9999994e-11f;
}

std::ostream& operator<<(std::ostream& os, Color c);

} // namespace Engine

// Inheriting the string_view formatter makes width and alignment specs apply to the whole text,
// not to each channel.
template <> struct fmt::formatter<Engine::Color> : fmt::formatter<std::string_view> {
    auto format(const Engine::Color& c, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(c.ToString(), ctx);
    }
};
