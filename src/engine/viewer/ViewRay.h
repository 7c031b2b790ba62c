#pragma once

#include "engine/math/Vector3.h"

namespace Engine {

// A ray from the desktop camera through a point of the window; direction has unit length.
struct ViewRay {
    Vector3 origin;
    Vector3 direction;

    Vector3 GetPoint(float distance) const { return origin + direction * distance; }
};

} // namespace Engine
