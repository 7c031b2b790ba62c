#pragma once

#include "engine/math/Vector3.h"

namespace Engine {

class Collider;
class Rigidbody;
class Transform;

// The nearest hit of a ray or sphere cast. `normal` is the unit surface normal at the hit, turned to face
// the cast (normal · direction <= 0). For a sphere cast, `distance` is how far the sphere's centre travelled
// and `point` is where the sphere touches the surface. Pointers are valid during the frame of the query.
struct RaycastHit {
    Vector3 point;
    Vector3 normal;
    float distance = 0;
    Collider* collider = nullptr;
    Rigidbody* rigidbody = nullptr; // the collider's body, or null for a static collider
    Transform* transform = nullptr; // the collider's object's transform
};

} // namespace Engine
