#pragma once

#include "engine/core/objects/EventHook.h"
#include "engine/core/runtime/PhysicsBackend.h"
#include "engine/jobs/NativeArray.h"
#include "engine/math/Bounds.h"
#include "engine/math/Vector3.h"
#include "engine/physics/ContactPairHeader.h"
#include "engine/physics/DebugLines.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/QueryTriggerInteraction.h"
#include "engine/physics/RaycastHit.h"

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace Engine {

class Collider;
class PhysicsSettings;
class Rigidbody;
class Runtime;
class SceneObject;

// The rigid-body simulation of one runtime's scene, on Bullet (single precision).
//
// Constructing a world installs it on the runtime: the runtime's physics steps call Simulate and then
// DispatchEvents, and the scene's colliders and bodies (present now or added later) take part. Construct it
// after the runtime and destroy it before; destroying it uninstalls it.
//
// A physics step of length dt runs as n = ceil(dt / subStep) equal sub-steps (1/120 s by default, so a
// 0.02 s step is three sub-steps of 1/150 s). Contacts and trigger overlaps are read after every sub-step;
// events are dispatched after the whole step, never from inside Bullet:
//   1. contactEvent(world, headers): every body pair in contact during the step (raised after every step,
//      with no headers when nothing touched);
//   2. OnTriggerEnter / OnTriggerStay / OnTriggerExit on the behaviours of both objects, by exact shape;
//   3. OnCollisionEnter on the behaviours of both objects of each pair whose contact began this step.
// Contact "began" means: touching in this step and not in the previous one. A pair touches when the solver
// pushed it apart or its surfaces are within contactTolerance (1e-4 m) of each other; a trigger overlaps
// when the shapes really intersect (distance <= 0), not when their boxes do.
//
// Conventions: SI units (m, kg, s, rad), y up, gravity (0, -9.81, 0). Contact normals point from the other
// collider toward the one receiving them (ContactPoint, Collision, ContactPairHeader); relative velocity is
// the other body's minus this body's. Query normals face the ray.
//
// Determinism: the same scene built the same way and driven by the same steps gives bit-identical body
// states, run after run, on one machine. Main thread only.
class PhysicsWorld : public PhysicsBackend {
public:
    // Adds a world to `runtime` as its physics service; the runtime owns it and ends it after closing its
    // scene. One world per runtime.
    static PhysicsWorld& Install(Runtime& runtime);
    // Through Install only.
    PhysicsWorld(Runtime& runtime, std::in_place_t);
    ~PhysicsWorld() override;
    PhysicsWorld(const PhysicsWorld&) = delete;
    PhysicsWorld& operator=(const PhysicsWorld&) = delete;

    // The world installed on `runtime`, or null.
    static PhysicsWorld* Of(const Runtime& runtime);

    Runtime& runtime() const { return *_runtime; }

    // --- settings ------------------------------------------------------------------------------------------
    Vector3 gravity() const { return _gravity; }
    void SetGravity(const Vector3& gravity);
    float subStep() const { return _subStep; }
    void SetSubStep(float seconds);
    // Sub-steps of the last physics step.
    int lastSubStepCount() const { return _lastSubSteps; }
    bool queriesHitTriggers() const { return _queriesHitTriggers; }
    void SetQueriesHitTriggers(bool hit) { _queriesHitTriggers = hit; }
    // The layer collision matrix: by default every layer collides with every layer.
    void IgnoreLayerCollision(int layerA, int layerB, bool ignore = true);
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    // The layers that `layer` collides with.
    uint32_t LayerCollisionMask(int layer) const;
    // Applies a scene's settings component (fixed delta excepted: that is the runtime's).
    void ApplySettings(const PhysicsSettings& settings);

    // Stops (or, with ignore = false, restores) contacts between two colliders. A contact they have now is
    // dropped at once and reported as begun again if it still exists after restoring. A collider that is
    // part of a body with several colliders ignores for the whole body.
    void IgnoreCollision(Collider& a, Collider& b, bool ignore = true);
    bool GetIgnoreCollision(const Collider& a, const Collider& b) const;

    // --- bodies ------------------------------------------------------------------------------------------
    // The simulated bodies, in the order they joined.
    const std::vector<Rigidbody*>& activeBodies() const { return _bodies; }
    // The simulated body with this instance id, or null: the test whether a body still exists.
    Rigidbody* FindBody(uint64_t instanceId) const;

    // --- queries (see the poses of the last step, or of the last SyncTransforms) -------------------------
    static constexpr float MaxQueryDistance = 10000.0f;
    bool Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                 float maxDistance = MaxQueryDistance, uint32_t layerMask = LayerMask::Everything,
                 QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // The sphere of `radius` moved from `origin` along `direction`. Colliders that the sphere already
    // overlaps at its start are not reported.
    bool SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                    float maxDistance = MaxQueryDistance, uint32_t layerMask = LayerMask::Everything,
                    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // The colliders whose shapes intersect the sphere, at most results.size() of them, written to the front
    // of `results`; returns how many.
    int OverlapSphere(const Vector3& center, float radius, std::span<Collider*> results,
                      uint32_t layerMask = LayerMask::Everything,
                      QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal) const;
    // Brings every collider's and body's pose in line with its transform now, as the next step would.
    void SyncTransforms();

    // --- events --------------------------------------------------------------------------------------------
    using ContactHeaders = NativeArray<ContactPairHeader>::ReadOnly;
    // After every physics step. The headers (and their pairs and points) stay valid until the next step
    // starts, so a job scheduled from a listener may read them until then.
    EventHook<PhysicsWorld&, ContactHeaders> contactEvent;
    // The headers of the last step.
    ContactHeaders lastContacts() const { return _headers.AsReadOnly(_headerCount); }

    DebugLines& debugLines() { return _debugLines; }
    const DebugLines& debugLines() const { return _debugLines; }

    // --- PhysicsBackend ----------------------------------------------------------------------------------
    void Simulate(float fixedDeltaTime) override;
    void DispatchEvents() override;

    // --- used by colliders and bodies --------------------------------------------------------------------
    // Rebuilds what the world holds for `object` from its colliders and body that take part.
    void Refresh(SceneObject& object);
    // Drops everything built from a component that is being deleted, without touching its object.
    void Forget(Collider& collider);
    void Forget(Rigidbody& body);

private:
    friend class Rigidbody;
    // Internal (PhysicsWorldImpl.h): the Bullet world and what it holds for the scene.
    struct Impl;
    Runtime* _runtime;
    std::unique_ptr<Impl> _impl;
    std::vector<Rigidbody*> _bodies;
    Vector3 _gravity{0, -9.81f, 0};
    float _subStep = 1.0f / 120.0f;
    int _lastSubSteps = 0;
    bool _queriesHitTriggers = true;
    uint32_t _layerMasks[32];
    NativeArray<ContactPairHeader> _headers;
    int _headerCount = 0;
    DebugLines _debugLines;
};

} // namespace Engine
