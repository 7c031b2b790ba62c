#pragma once

#include "engine/math/Vector3.h"

#include <fmt/format.h>

#include <iosfwd>
#include <string>
#include <string_view>

namespace Engine {

// Axis-aligned box. Faces count as inside.
struct Bounds {
    Vector3 center;
    Vector3 extents; // half the size

    constexpr Bounds() = default;
    constexpr Bounds(Vector3 boxCenter, Vector3 size) : center(boxCenter), extents(size * 0.5f) {}

    constexpr Vector3 size() const { return extents * 2.0f; }
    constexpr void SetSize(Vector3 size) { extents = size * 0.5f; }
    constexpr Vector3 min() const { return center - extents; }
    constexpr Vector3 max() const { return center + extents; }
    constexpr void SetMin(Vector3 value) { SetMinMax(value, max()); }
    constexpr void SetMax(Vector3 value) { SetMinMax(min(), value); }
    constexpr void SetMinMax(Vector3 minCorner, Vector3 maxCorner) {
        extents = (maxCorner - minCorner) * 0.5f;
        center = minCorner + extents;
    }

    // Grows to include the point (or box).
    void Encapsulate(Vector3 point);
    void Encapsulate(const Bounds& other);
    // Grows the size by amount on every axis (so each face moves by amount / 2).
    void Expand(float amount);
    void Expand(Vector3 amount);

    bool Contains(Vector3 point) const;
    // Touching boxes intersect.
    bool Intersects(const Bounds& other) const;
    // The point itself when inside, else the nearest point on the surface.
    Vector3 ClosestPoint(Vector3 point) const;
    // 0 when inside.
    float SqrDistance(Vector3 point) const;

    // "Center: (0.00, 0.00, 0.00), Extents: (0.50, 0.50, 0.50)"
    std::string ToString() const;
};

// Tolerant, like Vector3.
constexpr bool operator==(const Bounds& a, const Bounds& b) {
    return a.center == b.center && a.extents == b.extents;
}

std::ostream& operator<<(std::ostream& os, const Bounds& b);

} // namespace Engine

template <> struct fmt::formatter<Engine::Bounds> : fmt::formatter<std::string_view> {
    auto format(const Engine::Bounds& b, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(b.ToString(), ctx);
    }
};
