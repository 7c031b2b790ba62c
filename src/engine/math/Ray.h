#pragma once

#include "engine/math/Vector3.h"

namespace Engine {

// A half-line from `origin` along `direction` (any length but zero; queries normalise it).
struct Ray {
    Vector3 origin;
    Vector3 direction{0, 0, 1};

    Vector3 GetPoint(float distance) const { return origin + direction.Normalized() * distance; }
};

} // namespace Engine
