#include "engine/math/Mathf.h"

#include <fmt/format.h>

namespace Engine::Mathf {

float RoundToEven(float v) {
    // Not std::nearbyint: that follows the current FP rounding mode, which anyone may change.
    if (!std::isfinite(v) || Abs(v) >= 8388608.0f) { // 2^23: every float this large is an integer
        return v;
    }
    const float lower = std::floor(v);
    const float fraction = v - lower; // exact below 2^23
    float result = lower;
    if (fraction > 0.5f) {
        result = lower + 1.0f;
    } else if (fraction == 0.5f) {
        result = std::fmod(lower, 2.0f) == 0.0f ? lower : lower + 1.0f;
    }
    return result == 0.0f ? std::copysign(0.0f, v) : result;
}

int RoundToInt(float v) {
    const float r = RoundToEven(v);
    if (std::isnan(r)) {
        return 0;
    }
    // 2^31 is exactly representable; anything at or above it does not fit.
    if (r >= 2147483648.0f) {
        return std::numeric_limits<int>::max();
    }
    if (r < -2147483648.0f) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(r);
}

std::string FormatFloat(float v) {
    return fmt::format("{}", v);
}

} // namespace Engine::Mathf
