/*
 * Turns contact events into velocity changes at the next physics step. The contact listener
 * schedules a job that fills _results with one entry per pair header; OnPhysicsStep waits for it,
 * looks up both bodies of each entry and changes their velocities. The job and the main thread
 * share _results, so the handle is completed before entries are read and before the array is
 * regrown or released. OnEnable sets up the array, the listener and the body map, and OnDisable
 * undoes all three.
 */
#include "table_physics/LowLevelRailBounce.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/jobs/Jobs.h"
#include "engine/math/Color.h"
#include "engine/physics/Debug.h"
#include "engine/physics/ForceMode.h"
#include "engine/physics/Rigidbody.h"
#include "table_physics/AddForceJob.h"

#include <cmath>

namespace {

constexpr float ContactRaySeconds = 45.0f;

// The smallest power of two not below n (n >= 1).
int NextPowerOfTwo(int n) {
    // Starting from n - 1 keeps an exact power as it is: 16 gives 15, then 16. For 17, the shifts
    // spread 16 to 31, and adding one gives 32.
    uint32_t v = static_cast<uint32_t>(n) - 1;
    v |= v >> 1;
    v |= v >> 2;
    v |= v >> 4;
    v |= v >> 8;
    v |= v >> 16;
    return static_cast<int>(v + 1);
}

} // namespace

void LowLevelRailBounce::Describe(Engine::TypeBuilder<LowLevelRailBounce>& t) {
    t.Name("LowLevelRailBounce");
    // The lower bound of 0 matters because OnPhysicsStep takes the square root.
    t.Field("impulseMultiplier", &LowLevelRailBounce::impulseMultiplier, {.min = 0.0});
}

void LowLevelRailBounce::OnEnable() {
    _world = Engine::PhysicsWorld::Of(runtime());
    if (!_world) {
        Engine::Log::Error("{0} (LowLevelRailBounce): the runtime has no physics world, so no cushion "
                           "impulses are applied; install one with PhysicsWorld::Install before loading",
                           sceneObject().Path());
        // _world stays null here, which makes OnPhysicsStep return early and OnDisable skip the
        // listener.
        return;
    }
    _results = Engine::NativeArray<JobResultStruct>(InitialCapacity, Engine::Allocator::Persistent);
    _count = 0;
    _pending = false;
    _listener = _world->contactEvent.AddListener(
        [this](Engine::PhysicsWorld& world, Engine::PhysicsWorld::ContactHeaders headers) {
            OnPhysicsContact(world, headers);
        });
    // Ids above INT32_MAX are left out, as the map and the job's results hold 32-bit ids.
    for (Engine::Rigidbody* body : _world->activeBodies())
        if (body->GetInstanceId() <= INT32_MAX)
            _rigidbodyByInstanceId[static_cast<int32_t>(body->GetInstanceId())] = body;
}

void LowLevelRailBounce::OnDisable() {
    // Has to come before Dispose: the job holds a pointer to _results.
    _jobHandle.Complete();
    _results.Dispose();
    _count = 0;
    _pending = false;
    if (_world && _listener)
        _world->contactEvent.RemoveListener(_listener);
    _listener = 0;
    _world = nullptr;
    _rigidbodyByInstanceId.clear();
}

void LowLevelRailBounce::OnPhysicsContact(Engine::PhysicsWorld&,
                                          Engine::PhysicsWorld::ContactHeaders collisionPairs) {
    // The step's OnPhysicsStep has normally waited already; waiting again costs nothing and keeps a
    // running job off an array that is about to be released.
    _jobHandle.Complete();
    const int headers = collisionPairs.Length();
    if (!_results.IsCreated() || _results.Length() < headers)
        _results =
            Engine::NativeArray<JobResultStruct>(NextPowerOfTwo(headers), Engine::Allocator::Persistent);
    _count = headers;
    _pending = true;
    _jobHandle = Engine::Jobs::Schedule(AddForceJob{collisionPairs, &_results}, headers, BatchSize);
}

const JobResultStruct& LowLevelRailBounce::result(int index) {
    ENGINE_ASSERT(index >= 0 && index < _count, "result index out of range");
    _jobHandle.Complete();
    // The reference points into _results, so the next contact event may overwrite or replace what
    // it refers to.
    return _results[index];
}

Engine::Rigidbody* LowLevelRailBounce::Body(Engine::PhysicsWorld& world, int32_t instanceId) {
    if (instanceId == 0)
        return nullptr;
    auto it = _rigidbodyByInstanceId.find(instanceId);
    if (it == _rigidbodyByInstanceId.end()) {
        // A body that joined after enabling.
        Engine::Rigidbody* body = world.FindBody(static_cast<uint64_t>(instanceId));
        if (!body)
            return nullptr;
        it = _rigidbodyByInstanceId.emplace(instanceId, body).first;
    }
    Engine::Rigidbody* body = it->second.Get();
    // Destroyed, or no longer simulated: skipped for this entry.
    if (!body || world.FindBody(static_cast<uint64_t>(instanceId)) != body)
        return nullptr;
    return body;
}

void LowLevelRailBounce::OnPhysicsStep() {
    _jobHandle.Complete();
    if (!_pending || !_world)
        return;
    _pending = false;
    const float k = std::sqrt(impulseMultiplier);
    for (int i = 0; i < _count; ++i) {
        const JobResultStruct entry = _results[i];
        Engine::Rigidbody* bodies[2] = {Body(*_world, entry.ThisInstanceID),
                                        Body(*_world, entry.OtherInstanceID)};
        const Engine::Vector3 n = entry.AverageNormal;
        const float lengthSquared = n.SqrMagnitude();
        // No contact began for this pair; skipping it also avoids dividing by zero below.
        if (lengthSquared == 0.0f)
            continue;
        for (Engine::Rigidbody* body : bodies) {
            if (!body)
                continue;
            const Engine::Vector3 v = body->velocity();
            // Dividing by the squared length lets n have any nonzero length, and n and -n mirror
            // alike, so both bodies can use the same normal. For v = (3, 0, 1) and n = (-0.5, 0,
            // 0) the factor is 2 · -1.5 / 0.25 = -12, giving (-3, 0, 1).
            const Engine::Vector3 mirrored = v - n * (2.0f * Engine::Vector3::Dot(n, v) / lengthSquared);
            // The change is added to the present velocity, so v is subtracted to end at mirrored *
            // k. The default multiplier makes k about 0.032, which takes (-3, 0, 1) to about
            // (-0.095, 0, 0.032).
            const Engine::Vector3 change = mirrored * k - v;
            const Engine::Vector3 position = body->position();
            Engine::Debug::DrawRay(position, n, Engine::Color::cyan(), ContactRaySeconds);
            Engine::Debug::DrawRay(position, v, Engine::Color::yellow(), ContactRaySeconds);
            Engine::Debug::DrawRay(position + v, change, Engine::Color::grey(), ContactRaySeconds);
            Engine::Debug::DrawRay(position, v + change, Engine::Color::green(), ContactRaySeconds);
            body->AddForce(change, Engine::ForceMode::VelocityChange);
        }
    }
}
