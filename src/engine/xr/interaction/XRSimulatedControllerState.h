#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <cstdint>

namespace Engine {

// One simulated hand controller: its pose in world space and its inputs.
struct XRSimulatedControllerState {
    Vector3 devicePosition;
    Quaternion deviceRotation;
    Vector2 primary2DAxis;
    float trigger = 0;
    float grip = 0;
    uint32_t buttons = 0;
    bool isTracked = true;
    int trackingState = 3; // position and rotation valid
};

} // namespace Engine
