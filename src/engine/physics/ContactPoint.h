#pragma once

#include "engine/math/Vector3.h"

namespace Engine {

class Collider;

// One point of a collision, seen from "this" side (the object whose callback receives it).
// `normal` is a unit vector pointing from the other collider toward this one: the direction in which the
// contact pushes this side. `separation` is the signed distance of the surfaces (negative when they
// overlap). The collider pointers are valid during the callback's frame.
struct ContactPoint {
    Vector3 point;
    Vector3 normal;
    float separation = 0;
    Collider* thisCollider = nullptr;
    Collider* otherCollider = nullptr;
};

} // namespace Engine
