#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Bounds.h"
#include "engine/physics/PhysicsMaterial.h"

#include <memory>

namespace Engine {

class PhysicsWorld;
class Rigidbody;

// A shape on a scene object that the physics world collides or, as a trigger, reports overlaps of
// (OnTriggerEnter/Stay/Exit on both objects' behaviours). It takes part while enabled and active in the
// hierarchy, collides on its object's layer and follows its object's transform: moves, re-parenting and
// scale changes reach the world at the start of the next physics step (or at PhysicsWorld::SyncTransforms).
// Changes to its own fields (size, radius, trigger flag, material) are picked up the same way.
//
// Without a Rigidbody on the same object a collider is static. With one, the solid colliders of the object
// together form the body's shape; trigger colliders stay separate volumes that follow the object.
class Collider : public Behaviour {
public:
    // Reports overlaps instead of colliding.
    bool isTrigger = false;
    // A trigger that stops Continuous bodies at its surface, within 1 mm, as a solid collider would, and
    // holds them there while they move into it; it never pushes them back. For a trigger whose entry must be
    // answered before a fast body passes through (a cushion whose rule turns balls back). Ignored on a solid
    // collider and by Discrete bodies.
    bool stopsContinuousBodies = false;
    // Null: friction 0.6, no rolling friction, no bounce.
    std::shared_ptr<PhysicsMaterial> sharedMaterial;

    // The axis-aligned world box that encloses the shape under its object's current world pose.
    virtual Bounds bounds() const = 0;
    // The Rigidbody on the same object, if any.
    Rigidbody* attachedRigidbody() const;

    // For scenarios: the pointer goes down on this collider's object, or up over it (PointerInput::PressOn,
    // ReleaseOn), in the next frame's Input slot.
    void PressPointer();
    void ReleasePointer();

    void OnEnable() override;
    void OnDisable() override;
    ~Collider() override;

    template <class T> static void Describe(TypeBuilder<T>& t) {
        t.Field("isTrigger", &Collider::isTrigger);
        t.Field("stopsContinuousBodies", &Collider::stopsContinuousBodies);
        t.Field("material", &Collider::sharedMaterial);
        t.Method("PressPointer", &Collider::PressPointer);
        t.Method("ReleasePointer", &Collider::ReleasePointer);
    }

private:
    friend class PhysicsWorld;
    bool _takesPart = false;        // between OnEnable and OnDisable
    PhysicsWorld* _world = nullptr; // the world holding a shape of it; set and cleared by the world
};

} // namespace Engine
