#pragma once

#include <fmt/format.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace Lumora {

// A table position. Which corner or side each direction means is the scene's choice; detectors and
// pocket configs only have to agree.
enum class PocketEnum : int32_t {
    SouthWest = 0,
    West = 1,
    NorthWest = 2,
    NorthEast = 3,
    East = 4,
    SouthEast = 5,
};

// The identifier ("SouthWest", no hyphen: log lines that print a position use this, not the display name);
// the number as text for a value outside the enumeration.
std::string ToString(PocketEnum pocket);

} // namespace Lumora

template <> struct fmt::formatter<Lumora::PocketEnum> : fmt::formatter<std::string_view> {
    auto format(Lumora::PocketEnum pocket, fmt::format_context& ctx) const {
        return fmt::formatter<std::string_view>::format(Lumora::ToString(pocket), ctx);
    }
};
