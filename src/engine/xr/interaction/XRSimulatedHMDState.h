#pragma once

#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"

namespace Engine {

// The simulated headset's pose as the desktop device simulator feeds it to the XR input: the device, the
// centre eye and each eye, in world space.
struct XRSimulatedHMDState {
    Vector3 leftEyePosition;
    Quaternion leftEyeRotation;
    Vector3 rightEyePosition;
    Quaternion rightEyeRotation;
    Vector3 centerEyePosition;
    Quaternion centerEyeRotation;
    Vector3 devicePosition;
    Quaternion deviceRotation;
    bool isTracked = true;
    int trackingState = 3; // position and rotation valid
};

} // namespace Engine
