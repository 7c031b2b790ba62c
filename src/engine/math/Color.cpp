/*
 * Renders a colour as text with three decimals per channel, shared by stream output.
 */
#include "engine/math/Color.h"

#include <ostream>

namespace Engine {

std::string Color::ToString() const {
    return fmt::format("RGBA({:.3f}, {:.3f}, {:.3f}, {:.3f})", r, g, b, a);
}

std::ostream& operator<<(std::ostream& os, Color c) {
    return os << c.ToString();
}

} // namespace Engine
