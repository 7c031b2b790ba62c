#pragma once

#include "engine/math/Vector3.h"

namespace Engine {

// A contact point in the global contact event. The normal points from the header's other body toward its
// first body (see ContactPairHeader).
struct ContactPairPoint {
    Vector3 position;
    Vector3 normal;
    float separation;
    // The impulse the solver applied along the normal in the sub-step the point was read (N·s).
    float impulse;
};

} // namespace Engine
