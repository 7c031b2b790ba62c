#pragma once

namespace Engine {

// A vibration a controller was asked for.
struct HapticImpulse {
    float amplitude = 0;  // 0..1
    float duration = 0;   // seconds
    double startTime = 0; // the runtime's unscaled time when it was sent
};

} // namespace Engine
