#include "engine/physics/PhysicsWorldImpl.h"

// Continuous bodies: their sub-step moves clamped where they would first touch (CollisionDetectionMode).

namespace Engine {

namespace {

// The sweep of Bullet's motion clamping (its own lives in its sources), which also stops at triggers that
// stop Continuous bodies, and, for a move no longer than the swept radius (where a discrete contact still
// sees the body in time), only at those.
struct ClampSweep : btCollisionWorld::ClosestConvexResultCallback {
    ClampSweep(btCollisionObject* body, const btVector3& from, const btVector3& to, btOverlappingPairCache* pairs,
               btDispatcher* dispatcher, bool solidsToo)
        : ClosestConvexResultCallback(from, to), me(body), pairCache(pairs), collisions(dispatcher),
          solids(solidsToo) {}
    btCollisionObject* me;
    btOverlappingPairCache* pairCache;
    btDispatcher* collisions;
    bool solids;
    btScalar allowedPenetration = 0;

    static bool Stops(const btCollisionObject* object) {
        const PhysicsEntry* e = EntryOf(object);
        return e && e->kind == PhysicsEntry::Kind::Trigger && e->stopsContinuous;
    }
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        auto* other = static_cast<btCollisionObject*>(proxy->m_clientObject);
        if (other == me || !ClosestConvexResultCallback::needsCollision(proxy) ||
            !pairCache->needsBroadphaseCollision(proxy, me->getBroadphaseHandle()))
            return false;
        if (Stops(other))
            return true;
        return solids && collisions->needsCollision(me, other) && collisions->needsResponse(me, other);
    }
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& hit, bool normalInWorldSpace) override {
        if (hit.m_hitCollisionObject == me || !(hit.m_hitCollisionObject->hasContactResponse() ||
                                                Stops(hit.m_hitCollisionObject)))
            return 1;
        // No stop for a move away from the surface or along it.
        const btVector3 move = m_convexToWorld - m_convexFromWorld;
        if (hit.m_hitNormalLocal.dot(move) >= -allowedPenetration)
            return 1;
        return ClosestConvexResultCallback::addSingleResult(hit, normalInWorldSpace);
    }
};

// The radius of a sphere that fits inside the shape about its origin (for a compound or a hull, half the
// smallest half-size of its box, which is on the safe side for shapes about as wide as they are long).
float InscribedRadius(const btCollisionShape& shape) {
    if (shape.getShapeType() == SPHERE_SHAPE_PROXYTYPE)
        return static_cast<const btSphereShape&>(shape).getRadius();
    btVector3 min, max;
    shape.getAabb(btTransform::getIdentity(), min, max);
    const btVector3 half = (max - min) * 0.5f;
    const float smallest = std::min({half.x(), half.y(), half.z()});
    return shape.getShapeType() == BOX_SHAPE_PROXYTYPE ? smallest : 0.5f * smallest;
}

} // namespace

// A sub-step move longer than 1 mm is swept with a sphere 1 mm inside the body's own surface (so resting and
// sliding contacts, the slate under a ball, pass unswept) and the body stops where the sphere first touches:
// a stopping trigger at any such move, a solid collider only when the move is longer than the sphere's
// radius, when the body could sink deeper than that before a discrete contact saw it (ClampingWorld). The
// contact that follows is an ordinary one, with the full approach speed and the materials' bounce. Slower
// bodies move exactly as Discrete ones.
void ApplyCollisionDetection(btRigidBody& body, CollisionDetectionMode mode) {
    if (mode != CollisionDetectionMode::Continuous || !body.getCollisionShape()) {
        body.setCcdMotionThreshold(0);
        body.setCcdSweptSphereRadius(0);
        return;
    }
    const float inscribed = InscribedRadius(*body.getCollisionShape());
    body.setCcdMotionThreshold(ContinuousTolerance);
    body.setCcdSweptSphereRadius(std::max(inscribed - ContinuousTolerance, 0.5f * inscribed));
}

// Bullet's integration with its motion clamping (its own, for one body after another), the sweep above in
// place of its callback.
void ClampingWorld::integrateTransforms(btScalar timeStep) {
    btTransform predicted;
    for (int i = 0; i < m_nonStaticRigidBodies.size(); ++i) {
        btRigidBody* body = m_nonStaticRigidBodies[i];
        body->setHitFraction(1);
        if (!body->isActive() || body->isStaticOrKinematicObject())
            continue;
        body->predictIntegratedTransform(timeStep, predicted);
        const btScalar move = (predicted.getOrigin() - body->getWorldTransform().getOrigin()).length2();
        const btScalar radius = body->getCcdSweptSphereRadius();
        const bool solids = move > radius * radius;
        if (body->getCcdSquareMotionThreshold() > 0 && body->getCcdSquareMotionThreshold() < move &&
            (solids || stoppingTriggers > 0) && body->getCollisionShape()->isConvex()) {
            ClampSweep sweep(body, body->getWorldTransform().getOrigin(), predicted.getOrigin(),
                             getBroadphase()->getOverlappingPairCache(), getDispatcher(), solids);
            btSphereShape sphere(radius);
            sweep.allowedPenetration = getDispatchInfo().m_allowedCcdPenetration;
            sweep.m_collisionFilterGroup = body->getBroadphaseProxy()->m_collisionFilterGroup;
            sweep.m_collisionFilterMask = body->getBroadphaseProxy()->m_collisionFilterMask;
            btTransform to = predicted;
            to.setBasis(body->getWorldTransform().getBasis());
            convexSweepTest(&sphere, body->getWorldTransform(), to, sweep);
            if (sweep.hasHit() && sweep.m_closestHitFraction < 1) {
                body->setHitFraction(sweep.m_closestHitFraction);
                body->predictIntegratedTransform(timeStep * body->getHitFraction(), predicted);
                body->setHitFraction(0);
            }
        }
        body->proceedToTransform(predicted);
    }
}

} // namespace Engine
