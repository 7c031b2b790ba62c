#pragma once

#include "engine/math/Vector3.h"

// The horizontal part (x, 0, z) of a vector in the y-up world.
inline Engine::Vector3 AlignedToXZPlane(const Engine::Vector3& v) {
    return {v.x, 0.0f, v.z};
}
