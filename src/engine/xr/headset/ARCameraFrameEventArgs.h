#pragma once

#include <cstdint>

namespace Engine {

// What a camera frame event carries.
struct ARCameraFrameEventArgs {
    uint64_t frameIndex = 0; // counts frames delivered by one camera manager, from 1
    double timestamp = 0;    // the runtime's real time at delivery, seconds
};

} // namespace Engine
