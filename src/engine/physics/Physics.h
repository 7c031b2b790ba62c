/*
 * Gives behaviours static shorthand for the physics world: each query or ignore call looks the
 * world up again through world() and passes its arguments on unchanged, so no world is cached
 * between calls.
 */
#pragma once

#include "engine/math/Vector3.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/QueryTriggerInteraction.h"
#include "engine/physics/RaycastHit.h"

#include <span>

namespace Engine {

class Collider;

// The physics world of the current runtime, for behaviours. Every call asserts that a world is installed.
class Physics {
public:
    static PhysicsWorld& world();

    // `direction` need not be of unit length. `hit` is written only when the result is true; a
    // zero direction or a maxDistance of 0 or less gives false.
    static bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                        float maxDistance = PhysicsWorld::MaxQueryDistance,
                        uint32_t layerMask = LayerMask::Everything,
                        QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
        return world().Raycast(origin, direction, hit, maxDistance, layerMask, triggers);
    }
    // Objects the sphere already overlaps at `origin` are left out, and the radius must be above
    // 0.
    static bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                           float maxDistance = PhysicsWorld::MaxQueryDistance,
                           uint32_t layerMask = LayerMask::Everything,
                           QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
        return world().SphereCast(origin, radius, direction, hit, maxDistance, layerMask, triggers);
    }
    // Returns how many colliders were written, at most results.size(); the slots after that count
    // are left untouched.
    static int OverlapSphere(const Vector3& center, float radius, std::span<Collider*> results,
                             uint32_t layerMask = LayerMask::Everything,
                             QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) {
        return world().OverlapSphere(center, radius, results, layerMask, triggers);
    }
    static void IgnoreCollision(Collider& a, Collider& b, bool ignore = true) {
        world().IgnoreCollision(a, b, ignore);
    }
    static void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true) {
        world().IgnoreLayerCollision(layerA, layerB, ignore);
    }
};

} // namespace Engine
