#pragma once

#include "engine/core/Component.h"
#include "engine/core/TypeBuilder.h"
#include "engine/math/Bounds.h"

namespace Engine {

// A shape on a scene object that the physics world collides with or, as a trigger, reports entries into.
// Until the world simulates, colliders are data: their shape, their trigger flag and their world bounds.
class Collider : public Component {
public:
    // Reports entries (OnTriggerEnter) instead of colliding.
    bool isTrigger = false;

    // The axis-aligned world box that encloses the shape under its object's current world pose.
    virtual Bounds bounds() const = 0;

    template <class T> static void Describe(TypeBuilder<T>& t) { t.Field("isTrigger", &Collider::isTrigger); }
};

} // namespace Engine
