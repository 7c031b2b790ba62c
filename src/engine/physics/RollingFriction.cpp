#include "engine/physics/PhysicsWorldImpl.h"

// The world's own rolling friction, applied after every sub-step.

namespace Engine {

// After each sub-step: every touching pair with rolling friction loses spin about the axis it rolls on
// (the relative angular velocity in the contact plane), up to rolling friction × the sub-step's normal
// impulse as angular impulse, as Bullet's rule would, but the same in every direction of the plane.
void PhysicsWorld::Impl::ApplyRollingFriction() {
    const int manifolds = dispatcher.getNumManifolds();
    for (int m = 0; m < manifolds; ++m) {
        const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
        PhysicsEntry* e0 = EntryOf(manifold->getBody0());
        PhysicsEntry* e1 = EntryOf(manifold->getBody1());
        if (!e0 || !e1 || !(e0->dynamic || e1->dynamic) || manifold->getNumContacts() == 0)
            continue;
        // Combined as Bullet combines it: r0·f1 + r1·f0.
        const float rolling = e0->rollingFriction * e1->bt->getFriction() +
                              e1->rollingFriction * e0->bt->getFriction();
        if (!(rolling > 0))
            continue;
        float impulse = 0;
        btVector3 normal(0, 0, 0);
        for (int i = 0; i < manifold->getNumContacts(); ++i) {
            const btManifoldPoint& p = manifold->getContactPoint(i);
            impulse += p.getAppliedImpulse();
            normal += p.m_normalWorldOnB;
        }
        if (!(impulse > 0) || normal.length2() < 1e-12f)
            continue;
        ResistRolling(*e0, *e1, normal.normalized(), rolling * impulse);
    }
}

void PhysicsWorld::Impl::ResistRolling(PhysicsEntry& e0, PhysicsEntry& e1, const btVector3& normal, float maxImpulse) {
    btRigidBody& a = *e0.bt;
    btRigidBody& b = *e1.bt;
    const btVector3 relative = a.getAngularVelocity() - b.getAngularVelocity();
    const btVector3 rolling = relative - normal * normal.dot(relative);
    const float speed = rolling.length();
    if (!(speed > 1e-6f))
        return;
    const btVector3 axis = rolling / speed;
    const btVector3 turnA = e0.dynamic ? a.getInvInertiaTensorWorld() * axis : btVector3(0, 0, 0);
    const btVector3 turnB = e1.dynamic ? b.getInvInertiaTensorWorld() * axis : btVector3(0, 0, 0);
    const float inverse = axis.dot(turnA) + axis.dot(turnB);
    if (!(inverse > 0))
        return;
    // No more than stops the rolling: friction never turns it back.
    const float angularImpulse = std::min(maxImpulse, speed / inverse);
    if (e0.dynamic)
        a.setAngularVelocity(a.getAngularVelocity() - turnA * angularImpulse);
    if (e1.dynamic)
        b.setAngularVelocity(b.getAngularVelocity() + turnB * angularImpulse);
}

} // namespace Engine
