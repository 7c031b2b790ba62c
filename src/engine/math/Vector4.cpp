/*
 * Checked component access by index and two-decimal text for Vector4; the stream operator goes
 * through ToString, so both print alike.
 */
#include "engine/math/Vector4.h"

#include <ostream>
#include <stdexcept>

namespace Engine {

float& Vector4::operator[](int index) {
    switch (index) {
    case 0:
        return x;
    case 1:
        return y;
    case 2:
        return z;
    case 3:
        return w;
    default:
        throw std::out_of_range(fmt::format("Vector4 index {} out of range", index));
    }
}

float Vector4::operator[](int index) const {
    // The cast only borrows the switch and its range check; the component is read at once and
    // nothing is written.
    return const_cast<Vector4&>(*this)[index];
}

std::string Vector4::ToString() const {
    return fmt::format("({:.2f}, {:.2f}, {:.2f}, {:.2f})", x, y, z, w);
}

std::ostream& operator<<(std::ostream& os, Vector4 v) {
    return os << v.ToString();
}

} // namespace Engine
