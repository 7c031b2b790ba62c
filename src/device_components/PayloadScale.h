#pragma once

#include "engine/math/Mathf.h"

#include <cstdint>

namespace Nubix::Example {

// The integers that component payloads carry: scaled in 32-bit floats, halves to the even neighbour, never
// clamped.
struct PayloadScale {
    // Colour channel 0..1 to 0..255.
    static int32_t Channel(float value) { return Engine::Mathf::RoundToInt(value * 255.0f); }
    // Intensity or volume 0..1 to 0..100.
    static int32_t Percent(float value) { return Engine::Mathf::RoundToInt(value * 100.0f); }
    // Seconds to milliseconds.
    static int32_t Milliseconds(float seconds) { return Engine::Mathf::RoundToInt(seconds * 1000.0f); }
};

} // namespace Nubix::Example
