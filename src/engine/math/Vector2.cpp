/*
 * Checked index access and text output for the two-float vector; streaming goes through ToString.
 */
#include "engine/math/Vector2.h"

#include <ostream>
#include <stdexcept>

namespace Engine {

float& Vector2::operator[](int index) {
    switch (index) {
    case 0:
        return x;
    case 1:
        return y;
    default:
        throw std::out_of_range(fmt::format("Vector2 index {} out of range", index));
    }
}

float Vector2::operator[](int index) const {
    // Reuses the mutable overload's range check; the cast serves only to read, nothing is written.
    return const_cast<Vector2&>(*this)[index];
}

std::string Vector2::ToString() const {
    return fmt::format("({:.2f}, {:.2f})", x, y);
}

std::ostream& operator<<(std::ostream& os, Vector2 v) {
    return os << v.ToString();
}

} // namespace Engine
