#pragma once

// Internal to the physics world (src/engine/physics only): what PhysicsWorld keeps behind its pointer and the
// helpers its parts share. Entry building (components <-> Bullet objects) is in PhysicsEntries.cpp, contacts
// and their events in ContactEvents.cpp, the rolling friction in RollingFriction.cpp, the rest in
// PhysicsWorld.cpp. Main thread only.

#include "engine/physics/PhysicsWorld.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/RuntimeInvoke.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collision.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsEntry.h"
#include "engine/physics/PhysicsSettings.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace Engine {

// Surfaces closer than this count as touching for contacts (not for triggers, which need a real overlap).
constexpr float ContactTolerance = 1e-4f;
// How deep a Continuous body may sink into a solid collider before its move is stopped, m.
constexpr float ContinuousTolerance = 1e-3f;
// Bodies slower than this (both) for two seconds go to sleep.
constexpr float SleepLinear = 0.01f;
constexpr float SleepAngular = 0.05f;

using PairKey = std::pair<uint64_t, uint64_t>;
inline PairKey OrderedKey(uint64_t a, uint64_t b) {
    return a < b ? PairKey{a, b} : PairKey{b, a};
}
struct PairKeyHash {
    size_t operator()(const PairKey& k) const {
        return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

inline bool SameBits(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
inline bool SameBits(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
inline Vector3 Abs(const Vector3& v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
inline Vector3 Scaled(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}


inline ShapeKey KeyOf(const Collider& c) {
    ShapeKey key;
    key.trigger = c.isTrigger;
    key.stops = c.isTrigger && c.stopsContinuousBodies;
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        key.type = 1;
        float p[7] = {box->center.x, box->center.y, box->center.z, box->size.x, box->size.y, box->size.z, 0};
        std::copy(p, p + 7, key.params);
    } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        key.type = 2;
        float p[7] = {sphere->center.x, sphere->center.y, sphere->center.z, sphere->radius, 0, 0, 0};
        std::copy(p, p + 7, key.params);
    } else if (auto* mesh = dynamic_cast<const MeshCollider*>(&c)) {
        key.type = 3;
        key.mesh = mesh->sharedMesh.get();
        key.convex = mesh->convex;
    }
    if (const PhysicsMaterial* m = c.sharedMaterial.get()) {
        key.material[0] = m->friction;
        key.material[1] = m->rollingFriction;
        key.material[2] = m->bounciness;
    } else {
        key.material[0] = 0.6f;
    }
    return key;
}

// The world poses of the parents of the objects that a step reads and writes, each worked out once per pass
// instead of once per child and query. The operations are Transform's own, in its order, so every value is
// bit-identical to asking the transform. Valid while no parent moves: a write to an object that has
// children clears it.
class ParentPoses {
public:
    Vector3 Position(const Transform& t) {
        const Transform* p = t.parent();
        return p ? Of(*p).toWorld.MultiplyPoint3x4(t.localPosition()) : t.localPosition();
    }
    Quaternion Rotation(const Transform& t) {
        const Transform* p = t.parent();
        return p ? Of(*p).rotation * t.localRotation() : t.localRotation();
    }
    Vector3 Scale(const Transform& t) {
        const Transform* p = t.parent();
        return p ? Vector3::Scale(Of(*p).scale, t.localScale()) : t.localScale();
    }
    // As Transform::SetPositionAndRotation.
    void SetPositionAndRotation(Transform& t, const Vector3& position, const Quaternion& rotation) {
        const Transform* p = t.parent();
        if (!p) {
            t.SetLocalPosition(position);
            t.SetLocalRotation(rotation);
        } else {
            Pose& pose = Of(*p);
            if (!pose.hasToLocal) {
                pose.toLocal = pose.toWorld.Inverse();
                pose.hasToLocal = true;
            }
            t.SetLocalPosition(pose.toLocal.MultiplyPoint3x4(position));
            t.SetLocalRotation(Quaternion::Inverse(pose.rotation) * rotation);
        }
        if (t.sceneObject().childCount() > 0)
            Clear();
    }
    void Clear() { _poses.clear(); }

private:
    struct Pose {
        Matrix4x4 toWorld;
        Matrix4x4 toLocal;
        bool hasToLocal = false;
        Quaternion rotation;
        Vector3 scale;
    };
    Pose& Of(const Transform& parent) {
        // A table has a handful of parents: a short list beats a hash.
        for (auto& [t, pose] : _poses)
            if (t == &parent)
                return pose;
        Pose pose;
        pose.toWorld = parent.localToWorldMatrix();
        pose.rotation = parent.rotation();
        pose.scale = parent.lossyScale();
        return _poses.emplace_back(&parent, pose).second;
    }
    std::vector<std::pair<const Transform*, Pose>> _poses;
};

// Bullet's world without its predictive contacts: a Continuous body is only stopped where it would first
// touch (ApplyCollisionDetection), and the ordinary contact of the next sub-step does the rest. Predictive
// contacts would take the approach speed out without any bounce, before the world sees the contact begin,
// so collision entries would report a relative velocity of nearly nothing.
struct ClampingWorld : btDiscreteDynamicsWorld {
    using btDiscreteDynamicsWorld::btDiscreteDynamicsWorld;
    void createPredictiveContacts(btScalar) override {}
    // Bullet's own, with triggers that stop Continuous bodies (MotionClamping.cpp).
    void integrateTransforms(btScalar timeStep) override;
    int stoppingTriggers = 0; // in the world; none: slow moves need no sweep
};

struct PhysicsWorld::Impl {
    // Decides which pairs of objects the broadphase hands to the narrowphase.
    struct Filter : btOverlapFilterCallback {
        Impl* impl = nullptr;
        bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override {
            return impl->Collides(EntryOf(static_cast<btCollisionObject*>(p0->m_clientObject)),
                                  EntryOf(static_cast<btCollisionObject*>(p1->m_clientObject)));
        }
    };

    struct PointRecord {
        Vector3 position, normal;
        float separation, impulse;
    };
    // A pair of colliders touching during the current step. Side a is the one with a body when only one
    // has; normals point from b to a.
    struct ContactRecord {
        Collider* a;
        Collider* b;
        Rigidbody* bodyA;
        Rigidbody* bodyB;
        PairKey key;
        int subStep;
        Vector3 relativeVelocity; // vB - vA before the sub-step of first touch
        std::vector<PointRecord> points;
    };
    struct TriggerRecord {
        Ref<Collider> trigger;
        Ref<Collider> other;
        PairKey key;
    };
    struct PendingTrigger {
        enum Kind { Enter, Stay, Exit } kind;
        Ref<Collider> trigger;
        Ref<Collider> other;
    };
    struct PendingCollision {
        Ref<Collider> self;
        Ref<Collider> other;
        Ref<Rigidbody> otherBody;
        Vector3 relativeVelocity;
        std::vector<ContactPoint> contacts;
    };

    explicit Impl(PhysicsWorld& outer);

    PhysicsWorld& owner;
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    ClampingWorld world{&dispatcher, &broadphase, &solver, &config};
    Filter filter;

    std::vector<std::unique_ptr<PhysicsEntry>> entries; // in the order they were built
    std::unordered_map<const Collider*, PhysicsEntry*> byCollider;
    std::vector<Ref<SceneObject>> dirty; // objects to rebuild at the next sync
    // Colliders taking part with nothing to collide with yet (a mesh collider without a mesh), and the key
    // they had: a change rebuilds their object.
    std::vector<std::pair<Ref<Collider>, ShapeKey>> shapeless;
    std::set<PairKey> ignored;

    // This step.
    std::vector<ContactRecord> contacts;
    std::unordered_map<PairKey, size_t, PairKeyHash> contactIndex;
    std::vector<TriggerRecord> triggers;
    std::unordered_set<PairKey, PairKeyHash> triggerIndex;
    // The previous step.
    std::unordered_set<PairKey, PairKeyHash> previousContacts;
    std::vector<TriggerRecord> previousTriggers;
    std::unordered_set<PairKey, PairKeyHash> previousTriggerIndex;
    // Flat storage behind the contact headers.
    std::vector<ContactPair> pairs;
    std::vector<ContactPairPoint> points;
    // Waiting for DispatchEvents.
    std::vector<PendingTrigger> pendingTriggers;
    std::vector<PendingCollision> pendingCollisions;
    bool eventPending = false;
    ParentPoses parentPoses;

    // filtering
    bool Collides(const PhysicsEntry* a, const PhysicsEntry* b) const;
    bool QueryAccepts(const PhysicsEntry* e, uint32_t mask, QueryTriggerInteraction which) const;

    // building
    btCollisionShape* MakeShape(PhysicsEntry& e, Collider& c, const Vector3& scale, bool moving,
                                Vector3& offset);
    static void ApplyMaterial(PhysicsEntry& e, const Collider& c);
    void Insert(std::unique_ptr<PhysicsEntry> e, const btTransform& pose);
    void BuildColliderEntry(SceneObject& object, Collider& c, Rigidbody* body);
    static btTransform ColliderPose(const Vector3& position, const Quaternion& rotation,
                                    const Vector3& offset);
    btCollisionShape* BodyShape(PhysicsEntry& e, const std::vector<Collider*>& solids);
    void BuildBodyEntry(SceneObject& object, Rigidbody& rb, const std::vector<Collider*>& solids);
    void ApplyBodyProperties(PhysicsEntry& e);
    void Remove(PhysicsEntry* e);
    std::vector<PhysicsEntry*> EntriesOf(const SceneObject& object) const;
    void Rebuild(SceneObject& object);

    // sync
    void Sync(float dt);
    std::vector<Ref<Rigidbody>> RefuseNonFinite();
    static bool Finite(const btRigidBody& bt);
    void WriteBack();

    // new contact points (PhysicsWorld.cpp), seams of flush static boxes (BoxSeams.cpp)
    static bool ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int partId0, int index0,
                             const btCollisionObjectWrapper* wrap1, int partId1, int index1);
    void SmoothSeam(btManifoldPoint& cp, const btCollisionObject& box, const btCollisionObject& other,
                    bool boxIsB) const;
    // The world in its step on this thread: Bullet's contact callback is a global without context.
    static thread_local const Impl* stepping;

    // rolling friction
    void ApplyRollingFriction();
    static void ResistRolling(PhysicsEntry& e0, PhysicsEntry& e1, const btVector3& normal, float maxImpulse);

    // collecting
    void CollectFinalTriggers(int subStep);
    void CollectSubStep(int subStep, bool triggersOnly = false);
    void AddTrigger(Collider* trigger, Collider* other);
    void AddContact(PhysicsEntry& e0, PhysicsEntry& e1, Collider* c0, Collider* c1, const btManifoldPoint& p,
                    int subStep);

    // after the step
    void FinishStep();
    void BuildHeaders();
    void CollectCollisionEntries();
    void CollectTriggerEvents();
    void ForgetPair(uint64_t a, uint64_t b);
};

} // namespace Engine
