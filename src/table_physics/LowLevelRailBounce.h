#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/jobs/JobHandle.h"
#include "engine/jobs/NativeArray.h"
#include "engine/physics/PhysicsWorld.h"
#include "table_physics/JobResultStruct.h"

#include <cstdint>
#include <unordered_map>

namespace Engine {
class Rigidbody;
}

// The contact-event cushion rule: after each physics step a parallel job averages, per pair of bodies, the
// normals of the contacts that began in that step; at the next physics step every body of such a pair gets
// its velocity mirrored about that normal and scaled by sqrt(impulseMultiplier). It acts on every reported
// pair, not only cushion contacts (a ball landing on the slate, two balls meeting). Main thread only; the
// job runs on the worker threads.
//
// Each contact event's results are applied once: the event marks them pending, the next physics step
// applies them and clears the mark. Bodies that join the world after enabling are looked up when a result
// names them and kept from then on.
class LowLevelRailBounce : public Engine::Behaviour {
public:
    static constexpr int InitialCapacity = 16;
    static constexpr int BatchSize = 256;

    // Hands the headers to AddForceJob; grows the results to the next power of two when they do not fit.
    void OnPhysicsContact(Engine::PhysicsWorld& world, Engine::PhysicsWorld::ContactHeaders collisionPairs);

    int resultsCapacity() const { return _results.IsCreated() ? _results.Length() : 0; }
    int count() const { return _count; }
    // The results of the last contact event (waits for its job).
    const JobResultStruct& result(int index);

    void OnEnable() override;
    void OnDisable() override;
    void OnPhysicsStep() override;

    static void Describe(Engine::TypeBuilder<LowLevelRailBounce>& t);

    // Factor on the kinetic energy at a rebound; speeds are multiplied by its square root.
    float impulseMultiplier = 0.001f;

private:
    Engine::Rigidbody* Body(Engine::PhysicsWorld& world, int32_t instanceId);

    Engine::NativeArray<JobResultStruct> _results;
    int _count = 0;
    bool _pending = false;
    Engine::JobHandle _jobHandle;
    std::unordered_map<int32_t, Engine::Ref<Engine::Rigidbody>> _rigidbodyByInstanceId;
    Engine::PhysicsWorld* _world = nullptr;
    Engine::EventHook<Engine::PhysicsWorld&, Engine::PhysicsWorld::ContactHeaders>::ListenerId _listener = 0;
};
