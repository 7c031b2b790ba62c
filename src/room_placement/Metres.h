#pragma once

#include "engine/math/Vector3.h"

#include <fmt/format.h>

#include <cmath>
#include <string>

namespace Lumora {

// Lengths in log lines, to the millimetre, without float noise such as "-8.7e-09" or "-0.000".
inline std::string Metres(float v) {
    if (std::abs(v) < 0.0005f)
        v = 0;
    return fmt::format("{:.3f}", v);
}

inline std::string Metres(Engine::Vector3 v) {
    return "(" + Metres(v.x) + ", " + Metres(v.y) + ", " + Metres(v.z) + ")";
}

} // namespace Lumora
