#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Lumora {

// A ball by its number on the table: 0 the cue ball, 1..7 solids, 8 the black ball, 9..15 stripes.
enum class BallEnum : int32_t {
    White = 0,
    SolidYellow = 1,
    SolidBlue = 2,
    SolidRed = 3,
    SolidPurple = 4,
    SolidOrange = 5,
    SolidGreen = 6,
    SolidMaroon = 7,
    Black = 8,
    StripedYellow = 9,
    StripedBlue = 10,
    StripedRed = 11,
    StripedPurple = 12,
    StripedOrange = 13,
    StripedGreen = 14,
    StripedMaroon = 15,
};

// The identifier ("SolidRed"); the number as text for a value outside the enumeration.
std::string ToString(BallEnum ball);

} // namespace Lumora

template <> struct fmt::formatter<Lumora::BallEnum> : fmt::formatter<std::string_view> {
    auto format(Lumora::BallEnum ball, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(Lumora::ToString(ball), ctx);
    }
};
