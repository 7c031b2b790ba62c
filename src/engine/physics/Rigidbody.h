#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector3.h"
#include "engine/physics/CollisionDetectionMode.h"
#include "engine/physics/ForceMode.h"

namespace Engine {

class PhysicsWorld;

// A moving body: the physics world moves its object every physics step. Its shape is the solid colliders of
// the same object (none: a point mass that only falls). Units: kilograms, metres, seconds, radians; velocity
// and angular velocity are in world space, angular velocity in radians per second.
//
// Every write (velocity, angular velocity, pose, forces, mass, drag, gravity) wakes a sleeping body. Moving
// the object's transform from code teleports the body at the start of the next physics step; SetPosition and
// SetRotation do so at once. A kinematic body is moved only by its transform; moving bodies bounce off it.
//
// The instance id (GetInstanceId) is non-zero and unique in the process; contact events name bodies by it.
class Rigidbody : public Behaviour {
public:
    float mass() const { return _mass; }
    void SetMass(float kilograms);
    // Linear damping per second: without other forces the velocity decays as dv/dt = -drag·v.
    float drag() const { return _drag; }
    void SetDrag(float perSecond);
    float angularDrag() const { return _angularDrag; }
    void SetAngularDrag(float perSecond);
    bool useGravity() const { return _useGravity; }
    void SetUseGravity(bool use);
    bool isKinematic() const { return _isKinematic; }
    void SetKinematic(bool kinematic);
    CollisionDetectionMode collisionDetectionMode() const { return _collisionDetectionMode; }
    void SetCollisionDetectionMode(CollisionDetectionMode mode);

    Vector3 position() const;
    Quaternion rotation() const;
    void SetPosition(const Vector3& world);
    void SetRotation(const Quaternion& world);

    Vector3 velocity() const;
    void SetVelocity(const Vector3& value);
    Vector3 angularVelocity() const;
    void SetAngularVelocity(const Vector3& value);

    void AddForce(const Vector3& force, ForceMode mode = ForceMode::Force);
    // Torque in N·m with Force and Impulse; with VelocityChange the angular velocity changes by `torque`
    // directly (inertia plays no part), with Acceleration it changes at that rate over the next step.
    void AddTorque(const Vector3& torque, ForceMode mode = ForceMode::Force);

    bool IsSleeping() const;
    void WakeUp();
    void Sleep();

    // Whether the body takes part in a physics world right now (enabled, active, world installed).
    bool IsSimulated() const { return _handle != nullptr; }

    void OnEnable() override;
    void OnDisable() override;
    void OnSettingChanged(std::string_view field) override;
    ~Rigidbody() override;

    static void Describe(TypeBuilder<Rigidbody>& t);

private:
    friend class PhysicsWorld;
    void* _handle = nullptr; // the world's entry while simulated
    PhysicsWorld* _world = nullptr;
    bool _takesPart = false;

    float _mass = 1;
    float _drag = 0;
    float _angularDrag = 0.05f;
    bool _useGravity = true;
    bool _isKinematic = false;
    CollisionDetectionMode _collisionDetectionMode = CollisionDetectionMode::Discrete;
    // Kept here while the body is not simulated, and across rebuilds of its shape.
    Vector3 _velocity{};
    Vector3 _angularVelocity{};
    // Forces and torques of Force/Acceleration mode, applied over the next physics step, then cleared.
    Vector3 _pendingForce{};
    Vector3 _pendingAcceleration{};
    Vector3 _pendingTorque{};
    Vector3 _pendingAngularAcceleration{};
};

} // namespace Engine
