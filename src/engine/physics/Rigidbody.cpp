/*
 * Keeps a body's settings and motion in the component and mirrors them into the Bullet body that
 * the physics world holds for it while it is simulated. Each setter stores its value first and
 * then, through MovingBody, pushes it to Bullet if a dynamic body exists, so settings made earlier
 * are not lost. Velocity and pose getters read Bullet while there is an entry, and the stored
 * velocity or the transform otherwise. Enabling, disabling and switching kinematic go through
 * PhysicsWorld::Refresh, and continuous forces are only summed here for the next step.
 */
#include "engine/physics/Rigidbody.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/PhysicsEntry.h"
#include "engine/physics/PhysicsWorld.h"

#include <cmath>

namespace Engine {

namespace {
PhysicsEntry* EntryOf(void* handle) {
    return static_cast<PhysicsEntry*>(handle);
}
// Null both when the body is not simulated and when its entry is not dynamic, so callers need one
// test before touching motion state. Pose code uses EntryOf instead, because non-dynamic bodies
// have a pose too.
btRigidBody* MovingBody(void* handle) {
    PhysicsEntry* e = EntryOf(handle);
    return e && e->dynamic ? e->bt.get() : nullptr;
}
} // namespace

// The fields are bound straight to the members, so a write through them skips the setters;
// OnSettingChanged then does the setters' work. The lower bound on mass keeps it above 0, as
// SetMass asserts and the division in AddForce needs.
void Rigidbody::Describe(TypeBuilder<Rigidbody>& t) {
    t.Name("Engine.Rigidbody");
    t.Field("mass", &Rigidbody::_mass, AtLeast(1e-6));
    t.Field("drag", &Rigidbody::_drag, AtLeast(0));
    t.Field("angularDrag", &Rigidbody::_angularDrag, AtLeast(0));
    t.Field("useGravity", &Rigidbody::_useGravity);
    t.Field("isKinematic", &Rigidbody::_isKinematic);
    t.Field("collisionDetectionMode", &Rigidbody::_collisionDetectionMode);
    t.Field("velocity", &Rigidbody::_velocity);
    t.Field("angularVelocity", &Rigidbody::_angularVelocity);
}

void Rigidbody::OnEnable() {
    // The flag changes before Refresh, so that the world finds the new state if it reads it during
    // that call.
    _takesPart = true;
    if (PhysicsWorld* world = PhysicsWorld::Of(sceneObject().scene().runtime()))
        world->Refresh(sceneObject());
}

void Rigidbody::OnDisable() {
    _takesPart = false;
    if (PhysicsWorld* world = PhysicsWorld::Of(sceneObject().scene().runtime()))
        world->Refresh(sceneObject());
}

Rigidbody::~Rigidbody() {
    // The world is told before the memory goes, so that it does not keep a pointer to a dead body.
    if (_world)
        _world->Forget(*this);
}

void Rigidbody::OnSettingChanged(std::string_view field) {
    if (field == "isKinematic") {
        const bool value = _isKinematic;
        // The member already holds the new value, and SetKinematic returns early when nothing
        // differs. Putting the old value back first makes it carry out the switch.
        _isKinematic = !value;
        SetKinematic(value);
    } else if (field == "velocity") {
        SetVelocity(_velocity);
    } else if (field == "angularVelocity") {
        SetAngularVelocity(_angularVelocity);
    } else {
        // Reached for mass, drag, angularDrag, useGravity and the detection mode. Drag needs no
        // call of its own because SetMass sets both dampings as well.
        SetMass(_mass);
        SetUseGravity(_useGravity);
        SetCollisionDetectionMode(_collisionDetectionMode);
    }
}

void Rigidbody::SetMass(float kilograms) {
    ENGINE_ASSERT(kilograms > 0, "a body's mass must be above 0 kg");
    _mass = kilograms;
    if (btRigidBody* bt = MovingBody(_handle)) {
        btVector3 inertia(1, 1, 1);
        PhysicsEntry* e = EntryOf(_handle);
        // With no colliders there is no solid shape to work an inertia out from, so a small one
        // proportional to mass is used: 2 kg gives 0.2 on each axis. It must not be zero, which
        // Bullet takes as unable to turn.
        if (e->colliders.empty())
            inertia *= 0.1f * _mass;
        else
            bt->getCollisionShape()->calculateLocalInertia(_mass, inertia);
        bt->setMassProps(_mass, inertia);
        // setMassProps changes only the local inertia; without this call the world-space tensor
        // would stay that of the old mass.
        bt->updateInertiaTensor();
        bt->setDamping(1.0f - std::exp(-_drag), 1.0f - std::exp(-_angularDrag));
        bt->activate(true);
    }
}

void Rigidbody::SetDrag(float perSecond) {
    ENGINE_ASSERT(perSecond >= 0, "drag must be 0 or more");
    _drag = perSecond;
    if (btRigidBody* bt = MovingBody(_handle)) {
        // Bullet multiplies velocity by (1 - damping)^dt, so damping 1 - e^-drag gives a decay of
        // e^(-drag·dt) whatever the step length. Drag 1 becomes about 0.632, and a 0.02 s step
        // then keeps about 98% of the velocity.
        bt->setDamping(1.0f - std::exp(-_drag), 1.0f - std::exp(-_angularDrag));
        bt->activate(true);
    }
}

void Rigidbody::SetAngularDrag(float perSecond) {
    ENGINE_ASSERT(perSecond >= 0, "angular drag must be 0 or more");
    _angularDrag = perSecond;
    if (btRigidBody* bt = MovingBody(_handle)) {
        bt->setDamping(1.0f - std::exp(-_drag), 1.0f - std::exp(-_angularDrag));
        bt->activate(true);
    }
}

void Rigidbody::SetUseGravity(bool use) {
    _useGravity = use;
    if (btRigidBody* bt = MovingBody(_handle)) {
        if (use) {
            // The flag decides whether Bullet's world hands its own gravity to this body, while
            // setGravity sets the value in force now. Both must change together, or a later world
            // gravity update would undo the choice.
            bt->setFlags(bt->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
            bt->setGravity(ToBullet(_world->gravity()));
        } else {
            bt->setFlags(bt->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            bt->setGravity(btVector3(0, 0, 0));
        }
        bt->activate(true);
    }
}

void Rigidbody::SetCollisionDetectionMode(CollisionDetectionMode mode) {
    _collisionDetectionMode = mode;
    if (btRigidBody* bt = MovingBody(_handle))
        ApplyCollisionDetection(*bt, mode);
}

void Rigidbody::SetKinematic(bool kinematic) {
    if (_isKinematic == kinematic)
        return;
    // Refresh may rebuild the body, so its current velocities are saved first; the members can be
    // stale, since simulation changes only Bullet's copy.
    if (btRigidBody* bt = MovingBody(_handle)) {
        _velocity = FromBullet(bt->getLinearVelocity());
        _angularVelocity = FromBullet(bt->getAngularVelocity());
    }
    _isKinematic = kinematic;
    if (_world)
        _world->Refresh(sceneObject());
}

Vector3 Rigidbody::position() const {
    if (PhysicsEntry* e = EntryOf(_handle))
        return FromBullet(e->bt->getWorldTransform().getOrigin());
    return transform().position();
}

Quaternion Rigidbody::rotation() const {
    if (PhysicsEntry* e = EntryOf(_handle))
        return FromBullet(e->bt->getWorldTransform().getRotation());
    return transform().rotation();
}

void Rigidbody::SetPosition(const Vector3& world) {
    Transform& t = transform();
    t.SetPosition(world);
    if (PhysicsEntry* e = EntryOf(_handle)) {
        btTransform pose = e->bt->getWorldTransform();
        pose.setOrigin(ToBullet(world));
        e->bt->setWorldTransform(pose);
        // Bullet keeps a separate pose for interpolation; left alone, it would still be at the old
        // place after the teleport.
        e->bt->setInterpolationWorldTransform(pose);
        e->bt->activate(true);
        // Takes the value read back from the transform rather than `world`, so that the entry and
        // the transform agree exactly.
        e->position = t.position();
    }
}

void Rigidbody::SetRotation(const Quaternion& world) {
    Transform& t = transform();
    t.SetRotation(world);
    if (PhysicsEntry* e = EntryOf(_handle)) {
        btTransform pose = e->bt->getWorldTransform();
        // Only Bullet's pose gets the normalised quaternion; the transform is given the value as
        // passed.
        pose.setRotation(ToBullet(world.Normalized()));
        e->bt->setWorldTransform(pose);
        e->bt->setInterpolationWorldTransform(pose);
        e->bt->activate(true);
        e->rotation = t.rotation();
    }
}

Vector3 Rigidbody::velocity() const {
    if (PhysicsEntry* e = EntryOf(_handle))
        return FromBullet(e->bt->getLinearVelocity());
    return _velocity;
}

// Without a dynamic body only the stored value changes.
void Rigidbody::SetVelocity(const Vector3& value) {
    _velocity = value;
    if (btRigidBody* bt = MovingBody(_handle)) {
        // A sleeping body ignores a velocity it is given unless it is woken.
        bt->activate(true);
        bt->setLinearVelocity(ToBullet(value));
    }
}

Vector3 Rigidbody::angularVelocity() const {
    if (PhysicsEntry* e = EntryOf(_handle))
        return FromBullet(e->bt->getAngularVelocity());
    return _angularVelocity;
}

void Rigidbody::SetAngularVelocity(const Vector3& value) {
    _angularVelocity = value;
    if (btRigidBody* bt = MovingBody(_handle)) {
        bt->activate(true);
        bt->setAngularVelocity(ToBullet(value));
    }
}

// Force and Acceleration add up until the next step, so several calls in a frame combine. Impulse
// and VelocityChange alter the velocity at once: an impulse of 10 on a 2 kg body adds 5 m/s.
// Kinematic bodies ignore all four.
void Rigidbody::AddForce(const Vector3& force, ForceMode mode) {
    if (_isKinematic)
        return;
    switch (mode) {
    case ForceMode::Force:
        _pendingForce += force;
        break;
    case ForceMode::Acceleration:
        _pendingAcceleration += force;
        break;
    case ForceMode::Impulse:
        SetVelocity(velocity() + force / _mass);
        break;
    case ForceMode::VelocityChange:
        SetVelocity(velocity() + force);
        break;
    }
    // Needed for the two summed modes, which have not touched the Bullet body yet; the other two
    // already woke it through SetVelocity.
    WakeUp();
}

void Rigidbody::AddTorque(const Vector3& torque, ForceMode mode) {
    if (_isKinematic)
        return;
    switch (mode) {
    case ForceMode::Force:
        _pendingTorque += torque;
        break;
    case ForceMode::Acceleration:
        _pendingAngularAcceleration += torque;
        break;
    case ForceMode::Impulse:
        // The change in spin depends on the body's world inertia, which only Bullet holds, so this
        // mode has no effect without a dynamic body. The result is copied back to keep the stored
        // value current.
        if (btRigidBody* bt = MovingBody(_handle)) {
            bt->activate(true);
            bt->applyTorqueImpulse(ToBullet(torque));
            _angularVelocity = FromBullet(bt->getAngularVelocity());
        }
        break;
    case ForceMode::VelocityChange:
        SetAngularVelocity(angularVelocity() + torque);
        break;
    }
    WakeUp();
}

bool Rigidbody::IsSleeping() const {
    PhysicsEntry* e = EntryOf(_handle);
    return e && e->dynamic && e->bt->getActivationState() == ISLAND_SLEEPING;
}

void Rigidbody::WakeUp() {
    if (btRigidBody* bt = MovingBody(_handle))
        bt->activate(true);
}

void Rigidbody::Sleep() {
    if (btRigidBody* bt = MovingBody(_handle)) {
        // Motion is cleared before the state changes, so the body does not carry on with its old
        // velocity when woken.
        bt->setLinearVelocity(btVector3(0, 0, 0));
        bt->setAngularVelocity(btVector3(0, 0, 0));
        bt->setActivationState(ISLAND_SLEEPING);
    }
}

} // namespace Engine
