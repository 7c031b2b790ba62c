#pragma once

#include "engine/math/Vector3.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace Lumora {

// A figure in a log line to three decimals, without float noise such as "-8.7e-09" or "-0.000": a length
// in metres (to the millimetre), an angle in degrees, a scale or a unit direction. The line names the unit.
inline std::string Figure(float v) {
    if (std::abs(v) < 0.0005f)
        v = 0;
    return fmt::format("{:.3f}", v);
}

inline std::string Figure(Engine::Vector3 v) {
    return "(" + Figure(v.x) + ", " + Figure(v.y) + ", " + Figure(v.z) + ")";
}

} // namespace Lumora
