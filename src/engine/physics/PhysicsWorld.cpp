/*
 * Mirrors the scene's colliders and bodies as Bullet objects, steps them and turns contacts into
 * events. Rebuild makes the entries of one scene object and Remove tears them down; Sync compares
 * entries with the scene and moves or rebuilds what changed. Simulate syncs, runs equal sub-steps,
 * gathers contacts after each, writes dynamic poses back to the transforms and lets FinishStep
 * prepare headers and pending events. DispatchEvents delivers those later, so callbacks run
 * outside the stepping loop. Queries see the poses of the last sync or step.
 */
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
#include <bit>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace Engine {

namespace {

// Surfaces closer than this count as touching for contacts (not for triggers, which need a real overlap).
constexpr float ContactTolerance = 1e-4f;
// Bodies slower than this (both) for two seconds go to sleep.
constexpr float SleepLinear = 0.01f;
// The angular counterpart of SleepLinear, in radians per second; both are given to dynamic bodies
// only.
constexpr float SleepAngular = 0.05f;

using PairKey = std::pair<uint64_t, uint64_t>;
// Puts the smaller id first, so (7, 3) and (3, 7) both become (3, 7) and a pair is found whichever
// side is named first.
PairKey OrderedKey(uint64_t a, uint64_t b) {
    return a < b ? PairKey{a, b} : PairKey{b, a};
}
struct PairKeyHash {
    size_t operator()(const PairKey& k) const {
        // Only the first id is multiplied, so swapping the two ids does not simply give the same
        // hash. The product wraps modulo 2^64, which is defined for unsigned values.
        return std::hash<uint64_t>()(k.first * 0x9E3779B97F4A7C15ull ^ k.second);
    }
};

// Compares with == and no tolerance, so the smallest change counts as a move. 0 and -0 are equal
// here, while a NaN never equals itself and makes its value look changed at every comparison.
bool SameBits(const Vector3& a, const Vector3& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z;
}
bool SameBits(const Quaternion& a, const Quaternion& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}
// Used for sizes, where a negative scale must not produce a negative extent.
Vector3 Abs(const Vector3& v) {
    return {std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)};
}
Vector3 Scaled(const Vector3& a, const Vector3& b) {
    return {a.x * b.x, a.y * b.y, a.z * b.z};
}

bool ContactAddedCallback(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int partId0, int index0,
                          const btCollisionObjectWrapper* wrap1, int partId1, int index1) {
    // Smooths contacts at the inner edges of triangle meshes, where a rolling ball would otherwise bump.
    if (wrap1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, wrap1, wrap0, partId1, index1);
    else if (wrap0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, wrap0, wrap1, partId0, index0);
    return true;
}

// A snapshot of what a collider's shape and surface are built from. Sync compares a fresh key with
// the stored one, so a setting that is not in the key can change without the Bullet object being
// rebuilt. A collider of none of the three known types keeps type 0.
ShapeKey KeyOf(const Collider& c) {
    ShapeKey key;
    key.trigger = c.isTrigger;
    if (auto* box = dynamic_cast<const BoxCollider*>(&c)) {
        key.type = 1;
        // Unused places are filled with 0 so that comparing keys of the same type never depends on
        // leftovers.
        float p[7] = {box->center.x, box->center.y, box->center.z, box->size.x, box->size.y, box->size.z, 0};
        std::copy(p, p + 7, key.params);
    } else if (auto* sphere = dynamic_cast<const SphereCollider*>(&c)) {
        key.type = 2;
        float p[7] = {sphere->center.x, sphere->center.y, sphere->center.z, sphere->radius, 0, 0, 0};
        std::copy(p, p + 7, key.params);
    } else if (auto* mesh = dynamic_cast<const MeshCollider*>(&c)) {
        key.type = 3;
        // Only the address is compared: assigning another mesh is noticed, while editing the
        // vertices of the same one is not.
        key.mesh = mesh->sharedMesh.get();
        key.convex = mesh->convex;
    }
    if (const PhysicsMaterial* m = c.sharedMaterial.get()) {
        // The values are copied instead of the material's address, so that editing a shared
        // material is noticed on every collider using it.
        key.material[0] = m->friction;
        key.material[1] = m->rollingFriction;
        key.material[2] = m->bounciness;
    } else {
        // Equals PhysicsMaterial's default friction, and the other two values stay 0 as they do
        // there. Assigning a material with default values therefore causes no rebuild.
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
    // Without a parent the local values are already the world values, so no cached pose is needed.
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
            // The inverse is worked out at the first write under this parent, since reading poses
            // does not need it.
            if (!pose.hasToLocal) {
                pose.toLocal = pose.toWorld.Inverse();
                pose.hasToLocal = true;
            }
            t.SetLocalPosition(pose.toLocal.MultiplyPoint3x4(position));
            t.SetLocalRotation(Quaternion::Inverse(pose.rotation) * rotation);
        }
        // The object may itself be a cached parent, or an ancestor of one, so the stored poses may
        // now be stale. Clearing comes last because it also ends the life of the `pose` reference
        // used above.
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
    // The returned reference holds only until the next call that adds a parent, or until Clear,
    // because the vector may move its elements. Callers use it at once.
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

} // namespace

// ---------------------------------------------------------------------------------------------------------

struct PhysicsWorld::Impl {
    // Decides which pairs of objects the broadphase hands to the narrowphase.
    struct Filter : btOverlapFilterCallback {
        // Set by Impl's constructor before anything is added to the world; the callback
        // dereferences it without a check.
        Impl* impl = nullptr;
        // Bullet asks this when two boxes begin to overlap, not at every step. A change of the
        // rules therefore has to redo existing pairs, as IgnoreCollision and IgnoreLayerCollision
        // do.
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
        // Plain pointers are enough here because records are made and used up within one Simulate
        // call. The trigger and pending records below live longer and hold Refs, which give null
        // once their target is gone.
        Collider* a;
        Collider* b;
        Rigidbody* bodyA;
        Rigidbody* bodyB;
        // In side order (a, b), not smallest id first; FinishStep reorders it before comparing
        // with the previous step.
        PairKey key;
        int subStep;
        Vector3 relativeVelocity; // vB - vA before the sub-step of first touch
        std::vector<PointRecord> points;
    };
    // Kept for one more step, so that an overlap missing from the next step can be reported as an
    // exit.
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
    // One callback still to be made, already seen from the side of `self`: velocity and normals
    // have been turned round for side b.
    struct PendingCollision {
        Ref<Collider> self;
        Ref<Collider> other;
        Ref<Rigidbody> otherBody;
        Vector3 relativeVelocity;
        std::vector<ContactPoint> contacts;
    };

    // The filter is installed while the world is still empty, so it decides about every pair from
    // the first object on.
    explicit Impl(PhysicsWorld& outer) : owner(outer) {
        filter.impl = this;
        world.getPairCache()->setOverlapFilterCallback(&filter);
        // A process-wide Bullet hook shared by all worlds, which is why it is a free function that
        // works from its arguments alone.
        gContactAddedCallback = &ContactAddedCallback;
    }

    PhysicsWorld& owner;
    // The declaration order of these members matters: each is built from the ones above it, and
    // the dynamics world, which points at all of them, is destroyed before they are.
    btDefaultCollisionConfiguration config;
    btCollisionDispatcher dispatcher{&config};
    btDbvtBroadphase broadphase;
    btSequentialImpulseConstraintSolver solver;
    btDiscreteDynamicsWorld world{&dispatcher, &broadphase, &solver, &config};
    Filter filter;

    std::vector<std::unique_ptr<PhysicsEntry>> entries; // in the order they were built
    // Points into `entries`. The pointers survive growth of that vector because it holds each
    // entry through a unique_ptr.
    std::unordered_map<const Collider*, PhysicsEntry*> byCollider;
    // Filled by the Forget calls, which run during teardown when rebuilding at once is not
    // possible.
    std::vector<Ref<SceneObject>> dirty; // objects to rebuild at the next sync
    // Colliders taking part with nothing to collide with yet (a mesh collider without a mesh), and the key
    // they had: a change rebuilds their object.
    std::vector<std::pair<Ref<Collider>, ShapeKey>> shapeless;
    // Smallest id first. The ids stay in the set when a collider leaves the world, so an ignored
    // pair is still ignored after a rebuild or re-enabling.
    std::set<PairKey> ignored;

    // This step.
    std::vector<ContactRecord> contacts;
    // Maps a pair to its place in `contacts`; an index is used because the vector may move its
    // records as it grows.
    std::unordered_map<PairKey, size_t, PairKeyHash> contactIndex;
    std::vector<TriggerRecord> triggers;
    // Keyed as (trigger, other). The order is fixed because two triggers are never paired with
    // each other.
    std::unordered_set<PairKey, PairKeyHash> triggerIndex;
    // The previous step.
    std::unordered_set<PairKey, PairKeyHash> previousContacts;
    std::vector<TriggerRecord> previousTriggers;
    std::unordered_set<PairKey, PairKeyHash> previousTriggerIndex;
    // Flat storage behind the contact headers.
    std::vector<ContactPair> pairs;
    // The headers point into `pairs`, and those point into `points`, so neither vector may be
    // changed between two FinishStep calls.
    std::vector<ContactPairPoint> points;
    // Waiting for DispatchEvents.
    std::vector<PendingTrigger> pendingTriggers;
    std::vector<PendingCollision> pendingCollisions;
    // Set by FinishStep and cleared by DispatchEvents, so one step's events are not delivered
    // twice.
    bool eventPending = false;
    ParentPoses parentPoses;

    // --- filtering -------------------------------------------------------------------------------------
    bool Collides(const PhysicsEntry* a, const PhysicsEntry* b) const {
        // The second test keeps a body apart from the trigger volumes on its own object, which are
        // separate Bullet objects in the same place.
        if (!a || !b || a->object == b->object)
            return false;
        const bool triggerA = a->kind == PhysicsEntry::Kind::Trigger;
        const bool triggerB = b->kind == PhysicsEntry::Kind::Trigger;
        if (triggerA && triggerB)
            return false;
        if (!a->dynamic && !b->dynamic) {
            // Nothing moves by itself: only a trigger meeting a (kinematic) body reports anything.
            const bool bodyA = a->kind == PhysicsEntry::Kind::Body,
                       bodyB = b->kind == PhysicsEntry::Kind::Body;
            if (!((triggerA && bodyB) || (triggerB && bodyA)))
                return false;
        }
        // A collider below a body's object moves with it; it must not collide with that body.
        if (a->kind == PhysicsEntry::Kind::Body && b->object->IsChildOf(*a->object))
            return false;
        // The same test with the roles exchanged, since Bullet may pass the two objects in either
        // order.
        if (b->kind == PhysicsEntry::Kind::Body && a->object->IsChildOf(*b->object))
            return false;
        // Looking at one direction is enough: the places that change the masks write both layers
        // of a pair.
        if (!LayerMask::Contains(owner._layerMasks[a->layer], b->layer))
            return false;
        // Skips the nested loops in the usual case of no ignored pairs; otherwise every collider
        // of one object is looked up against every collider of the other.
        if (!ignored.empty())
            for (const Collider* ca : a->colliders)
                for (const Collider* cb : b->colliders)
                    if (ignored.count(OrderedKey(ca->GetInstanceId(), cb->GetInstanceId())))
                        return false;
        return true;
    }

    // The layer mask is tested for every kind of entry, the trigger rule only for trigger volumes.
    // A choice other than Ignore or UseGlobal lets triggers through whatever the world's default
    // is.
    bool QueryAccepts(const PhysicsEntry* e, uint32_t mask, QueryTriggerInteraction which) const {
        if (!e || !LayerMask::Contains(mask, e->layer))
            return false;
        if (e->kind == PhysicsEntry::Kind::Trigger) {
            if (which == QueryTriggerInteraction::Ignore)
                return false;
            if (which == QueryTriggerInteraction::UseGlobal && !owner._queriesHitTriggers)
                return false;
        }
        return true;
    }

    // --- building ----------------------------------------------------------------------------------------
    // The Bullet shape of one collider at world scale `scale`, without its centre offset. Null when the
    // collider has nothing to collide with (a mesh collider without a mesh).
    btCollisionShape* MakeShape(PhysicsEntry& e, Collider& c, const Vector3& scale, bool moving,
                                Vector3& offset) {
        // Extents use the absolute scale but offsets keep its sign, so a mirrored object has a
        // mirrored centre. With size 2, centre 1 and scale -3 on an axis, the half extent is 3 and
        // the offset -3.
        const Vector3 absScale = Abs(scale);
        std::unique_ptr<btCollisionShape> shape;
        offset = Vector3::zero();
        if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
            Vector3 half = Scaled(Abs(box->size), absScale) * 0.5f;
            // Keeps a flat box, with a size or scale of 0 on some axis, from having a zero extent.
            half = {std::max(half.x, 1e-5f), std::max(half.y, 1e-5f), std::max(half.z, 1e-5f)};
            auto b = std::make_unique<btBoxShape>(ToBullet(half));
            // Casts round a box's edges by its margin: keep it far below a ball's radius.
            b->setMargin(std::min(0.001f, 0.2f * std::min({half.x, half.y, half.z})));
            shape = std::move(b);
            offset = Scaled(box->center, scale);
        } else if (auto* sphere = dynamic_cast<SphereCollider*>(&c)) {
            shape = std::make_unique<btSphereShape>(std::max(sphere->worldRadius(), 1e-5f));
            offset = Scaled(sphere->center, scale);
        } else if (auto* meshCollider = dynamic_cast<MeshCollider*>(&c)) {
            const Mesh* mesh = meshCollider->sharedMesh.get();
            // A mesh without vertices is treated like no mesh, and the caller puts the collider on
            // the `shapeless` list.
            if (!mesh || mesh->vertexCount() == 0)
                return nullptr;
            const auto& vertices = mesh->vertices();
            // Bullet's triangle mesh shape is for objects that do not move dynamically, hence the
            // hull for a moving body. Kinematic bodies pass `moving` as false and keep their
            // triangles.
            if (meshCollider->convex || moving) {
                if (!meshCollider->convex)
                    Log::Warning("MeshCollider on '{0}': a moving body collides with the mesh's convex hull",
                                 c.sceneObject().Path());
                auto hull = std::make_unique<btConvexHullShape>();
                for (const Vector3& v : vertices)
                    hull->addPoint(ToBullet(Scaled(v, scale)), false);
                // The points were added with `false`, which postpones the box update; this one
                // call replaces a recalculation for every vertex.
                hull->recalcLocalAabb();
                hull->setMargin(0.002f);
                shape = std::move(hull);
            } else {
                const std::vector<int> indices = mesh->triangles();
                if (indices.size() < 3)
                    return nullptr;
                // The first argument asks for 32-bit indices, so large meshes fit; the second
                // stores vertices with three components.
                auto triangles = std::make_unique<btTriangleMesh>(true, false);
                // An incomplete last group is dropped: 7 indices give two triangles and the
                // seventh is not read.
                for (size_t i = 0; i + 2 < indices.size(); i += 3)
                    triangles->addTriangle(
                        ToBullet(Scaled(vertices[static_cast<size_t>(indices[i])], scale)),
                        ToBullet(Scaled(vertices[static_cast<size_t>(indices[i + 1])], scale)),
                        ToBullet(Scaled(vertices[static_cast<size_t>(indices[i + 2])], scale)), false);
                // The shape refers to `triangles` instead of copying it, so the triangle data has
                // to live in the entry as long as the shape does.
                auto bvh = std::make_unique<btBvhTriangleMeshShape>(triangles.get(), true, true);
                auto info = std::make_unique<btTriangleInfoMap>();
                // Attaches edge data to the shape, which ContactAddedCallback relies on when it
                // adjusts contacts. The shape holds a plain pointer to it, so the entry owns it
                // too.
                btGenerateInternalEdgeInfo(bvh.get(), info.get());
                e.meshes.push_back(std::move(triangles));
                e.edgeInfo.push_back(std::move(info));
                shape = std::move(bvh);
            }
        }
        // Reached for a collider that is none of the three known types.
        if (!shape)
            return nullptr;
        btCollisionShape* raw = shape.get();
        // The entry owns the shape; the caller gets a plain pointer that stays valid while the
        // entry lives, even as `children` grows.
        e.children.push_back(std::move(shape));
        return raw;
    }

    // Sets the same three values that KeyOf records, with the defaults taken from a freshly
    // constructed material when the collider has none.
    static void ApplyMaterial(btRigidBody& bt, const Collider& c) {
        const PhysicsMaterial defaults;
        const PhysicsMaterial& m = c.sharedMaterial ? *c.sharedMaterial : defaults;
        bt.setFriction(m.friction);
        bt.setRollingFriction(m.rollingFriction);
        bt.setRestitution(m.bounciness);
    }

    void Insert(std::unique_ptr<PhysicsEntry> e, const btTransform& pose) {
        e->bt->setWorldTransform(pose);
        // Bullet derives a kinematic object's velocity from the difference between these two
        // poses. Setting both alike makes a new object start without a false velocity.
        e->bt->setInterpolationWorldTransform(pose);
        // Must be set before the object is added: adding it runs the filter, which finds the entry
        // through this pointer and rejects pairs where it is null.
        e->bt->setUserPointer(e.get());
        // Bullet calls the contact-added hook only for objects with this flag, so only entries
        // that own triangle data ask for the edge adjustment.
        if (!e->meshes.empty())
            e->bt->setCollisionFlags(e->bt->getCollisionFlags() |
                                     btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        // -1 sets all group and mask bits; the choice is made by the filter callback and by the
        // queries' own tests.
        world.addRigidBody(e->bt.get(), -1, -1);
        // Must match Remove, which undoes both links for the same colliders.
        for (Collider* c : e->colliders) {
            byCollider[c] = e.get();
            c->_world = &owner;
        }
        entries.push_back(std::move(e));
    }

    // Makes an entry for a single collider. Rebuild passes a body only for trigger volumes, as
    // solid colliders beside a body belong to that body's entry.
    void BuildColliderEntry(SceneObject& object, Collider& c, Rigidbody* body) {
        auto e = std::make_unique<PhysicsEntry>();
        e->kind = c.isTrigger ? PhysicsEntry::Kind::Trigger : PhysicsEntry::Kind::Static;
        e->object = &object;
        e->body = body;
        e->layer = object.layer();
        Transform& t = object.transform();
        e->position = t.position();
        e->rotation = t.rotation();
        e->scale = t.lossyScale();
        btCollisionShape* shape = MakeShape(*e, c, e->scale, false, e->offset);
        if (!shape) {
            // The unfinished entry is thrown away, and the key is kept so that Sync can tell when
            // the collider changes, for instance when it gets its mesh.
            shapeless.emplace_back(Ref<Collider>(&c), KeyOf(c));
            return;
        }
        e->colliders.push_back(&c);
        e->keys.push_back(KeyOf(c));
        // Mass 0 makes the object immovable for Bullet. No motion state is given because poses are
        // read and written on the object directly.
        btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape);
        e->bt = std::make_unique<btRigidBody>(info);
        ApplyMaterial(*e->bt, c);
        // Starts from the flags the constructor chose, so that its static flag is kept.
        int flags = e->bt->getCollisionFlags();
        if (c.isTrigger)
            flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
        if (body)
            // Follows a body's object: moved by the world, so Bullet treats it as kinematic.
            flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
        e->bt->setCollisionFlags(flags);
        const btTransform pose = ColliderPose(e->position, e->rotation, e->offset);
        // Taken before the move leaves `e` empty. The Bullet object itself stays where it is, so
        // the pointer remains valid.
        btRigidBody* bt = e->bt.get();
        Insert(std::move(e), pose);
        if (body)
            bt->setActivationState(DISABLE_DEACTIVATION);
    }

    static btTransform ColliderPose(const Vector3& position, const Quaternion& rotation,
                                    const Vector3& offset) {
        // The offset is already scaled and only needs turning. At position (1, 0, 0), turned 90
        // degrees about z, an offset of (2, 0, 0) becomes (0, 2, 0) and the shape sits at (1, 2,
        // 0).
        return btTransform(ToBullet(rotation), ToBullet(position + rotation * offset));
    }

    // Joins all solid colliders into one Bullet body. The shape comes first because mass and
    // inertia depend on it, and the body is linked to its Rigidbody before Insert hands the entry
    // over.
    void BuildBodyEntry(SceneObject& object, Rigidbody& rb, const std::vector<Collider*>& solids) {
        auto e = std::make_unique<PhysicsEntry>();
        e->kind = PhysicsEntry::Kind::Body;
        e->object = &object;
        e->body = &rb;
        e->dynamic = !rb._isKinematic;
        e->layer = object.layer();
        Transform& t = object.transform();
        e->position = t.position();
        e->rotation = t.rotation();
        e->scale = t.lossyScale();
        std::vector<std::pair<Collider*, btCollisionShape*>> shapes;
        std::vector<Vector3> offsets;
        for (Collider* c : solids) {
            Vector3 offset;
            if (btCollisionShape* s = MakeShape(*e, *c, e->scale, e->dynamic, offset)) {
                shapes.emplace_back(c, s);
                offsets.push_back(offset);
            } else {
                // The collider is left out of the body but remembered, and the body is still built
                // from the rest.
                shapeless.emplace_back(Ref<Collider>(c), KeyOf(*c));
            }
        }
        btCollisionShape* shape = nullptr;
        if (shapes.empty()) {
            // A body without a usable collider still moves, and Bullet needs some shape to build
            // it.
            e->shape = std::make_unique<btEmptyShape>();
            shape = e->shape.get();
        } else if (shapes.size() == 1 && SameBits(offsets[0], Vector3::zero())) {
            // A single shape centred on the object can be used directly. With an offset it has to
            // go through a compound, since a Bullet body's shape sits at the body's origin.
            shape = shapes[0].second;
        } else {
            // The first argument turns off the tree over the children; the second only reserves
            // room for them.
            auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(shapes.size()));
            for (size_t i = 0; i < shapes.size(); ++i)
                compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBullet(offsets[i])),
                                        shapes[i].second);
            e->compound = true;
            e->shape = std::move(compound);
            shape = e->shape.get();
        }
        // Same order as the children added above: ColliderAt uses a contact's child index as an
        // index into this list.
        for (auto& [c, s] : shapes) {
            e->colliders.push_back(c);
            e->keys.push_back(KeyOf(*c));
        }
        const float mass = e->dynamic ? rb._mass : 0.0f;
        btVector3 inertia(0, 0, 0);
        if (e->dynamic) {
            // An empty shape has no inertia to calculate, so each axis gets a tenth of the mass:
            // mass 2 gives 0.2. This lets the body still respond to torque.
            if (shapes.empty())
                inertia = btVector3(1, 1, 1) * (0.1f * mass);
            else
                shape->calculateLocalInertia(mass, inertia);
        }
        btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
        e->bt = std::make_unique<btRigidBody>(info);
        btRigidBody& bt = *e->bt;
        // Bullet keeps surface values per object, so the body takes those of its first solid
        // collider.
        if (!e->colliders.empty())
            ApplyMaterial(bt, *e->colliders.front());
        if (e->dynamic) {
            ApplyBodyProperties(*e);
            // Remove stored these velocities in the Rigidbody, so a dynamic body keeps moving
            // through a rebuild.
            bt.setLinearVelocity(ToBullet(rb._velocity));
            bt.setAngularVelocity(ToBullet(rb._angularVelocity));
            bt.setSleepingThresholds(SleepLinear, SleepAngular);
        } else {
            bt.setCollisionFlags(bt.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        rb._handle = e.get();
        rb._world = &owner;
        auto& bodies = owner._bodies;
        // Keeps the list sorted by instance id, which FindBody's binary search depends on.
        bodies.insert(std::upper_bound(bodies.begin(), bodies.end(), &rb,
                                       [](const Rigidbody* a, const Rigidbody* b) {
                                           return a->GetInstanceId() < b->GetInstanceId();
                                       }),
                      &rb);
        // The arguments below read the pose in the same call that moves `e` away, so they go
        // through this pointer.
        PhysicsEntry* raw = e.get();
        Insert(std::move(e), btTransform(ToBullet(raw->rotation), ToBullet(raw->position)));
        if (raw->dynamic && !rb._useGravity)
            bt.setGravity(btVector3(0, 0, 0));
        if (!raw->dynamic)
            // After adding: the world puts mass-less bodies to sleep as it adds them.
            bt.setActivationState(DISABLE_DEACTIVATION);
    }

    // Mass, damping and gravity of a moving body, from its Rigidbody.
    void ApplyBodyProperties(PhysicsEntry& e) {
        Rigidbody& rb = *e.body;
        btRigidBody& bt = *e.bt;
        btVector3 inertia(0, 0, 0);
        if (e.colliders.empty())
            inertia = btVector3(1, 1, 1) * (0.1f * rb._mass);
        else
            bt.getCollisionShape()->calculateLocalInertia(rb._mass, inertia);
        bt.setMassProps(rb._mass, inertia);
        // Turns the new inertia into world axes for the current rotation, since setMassProps only
        // sets the local values.
        bt.updateInertiaTensor();
        // Bullet scales velocity by (1 - d)^dt; d = 1 - e^-drag gives dv/dt = -drag·v.
        bt.setDamping(1.0f - std::exp(-rb._drag), 1.0f - std::exp(-rb._angularDrag));
        int flags = bt.getFlags();
        if (rb._useGravity) {
            // Changes only the gravity bit. With the bit set, Bullet's world no longer assigns its
            // own gravity to the body.
            bt.setFlags(flags & ~BT_DISABLE_WORLD_GRAVITY);
            bt.setGravity(world.getGravity());
        } else {
            bt.setFlags(flags | BT_DISABLE_WORLD_GRAVITY);
            bt.setGravity(btVector3(0, 0, 0));
        }
        // Wakes a sleeping body, which would otherwise not react to the changed properties.
        bt.activate(true);
    }

    // Undoes Insert and the body links, then destroys the entry, so `e` must be in `entries` and
    // may not be used afterwards.
    void Remove(PhysicsEntry* e) {
        if (e->kind == PhysicsEntry::Kind::Body && e->body) {
            Rigidbody& rb = *e->body;
            if (e->dynamic) {
                // Saved before the Bullet object goes, so that a later build can restore the
                // motion.
                rb._velocity = FromBullet(e->bt->getLinearVelocity());
                rb._angularVelocity = FromBullet(e->bt->getAngularVelocity());
            }
            rb._handle = nullptr;
            rb._world = nullptr;
            std::erase(owner._bodies, &rb);
        }
        for (Collider* c : e->colliders) {
            auto it = byCollider.find(c);
            // Clears the link only if it still leads to this entry, leaving one that belongs to
            // another entry alone.
            if (it != byCollider.end() && it->second == e) {
                byCollider.erase(it);
                c->_world = nullptr;
            }
        }
        // Must come before the erase below, which frees the Bullet object the world still refers
        // to.
        world.removeRigidBody(e->bt.get());
        auto it = std::find_if(entries.begin(), entries.end(), [e](auto& p) { return p.get() == e; });
        entries.erase(it);
    }

    // Returns a separate list because Rebuild removes these entries from `entries` while walking
    // it.
    std::vector<PhysicsEntry*> EntriesOf(const SceneObject& object) const {
        std::vector<PhysicsEntry*> out;
        for (auto& e : entries)
            if (e->object == &object)
                out.push_back(e.get());
        return out;
    }

    // Throws away everything built for the object and builds it anew from its current components.
    // The remembered contacts are kept by instance id, so a pair still touching after the rebuild
    // counts as continuing and gets no second enter.
    void Rebuild(SceneObject& object) {
        for (PhysicsEntry* e : EntriesOf(object))
            Remove(e);
        // Also drops colliders that no longer exist, whatever object they were on.
        std::erase_if(shapeless,
                      [&](const auto& s) { return !s.first || &s.first->sceneObject() == &object; });
        // An inactive object ends here with nothing left in the world.
        if (!object.activeInHierarchy())
            return;
        Rigidbody* rb = object.GetComponent<Rigidbody>();
        // A body that is not taking part counts as absent, so the object's solid colliders become
        // static ones.
        if (rb && !rb->_takesPart)
            rb = nullptr;
        std::vector<Collider*> solids;
        std::vector<Collider*> volumes;
        for (Collider* c : object.GetComponents<Collider>()) {
            if (!c->_takesPart)
                continue;
            (c->isTrigger ? volumes : solids).push_back(c);
        }
        if (rb)
            BuildBodyEntry(object, *rb, solids);
        else
            for (Collider* c : solids)
                BuildColliderEntry(object, *c, nullptr);
        for (Collider* c : volumes)
            BuildColliderEntry(object, *c, rb);
    }

    // --- sync ------------------------------------------------------------------------------------------
    // Brings Bullet in line with the scene. dt > 0: kinematic bodies get the velocity of their move.
    void Sync(float dt) {
        // Empties `dirty` as it takes the list, so objects queued after this point wait for the
        // next sync.
        std::vector<Ref<SceneObject>> rebuild = std::exchange(dirty, {});
        // These colliders have no entry for the loop below to look at, so their stored key is
        // compared here.
        for (auto& [collider, key] : shapeless)
            if (Collider* c = collider.Get(); c && c->_takesPart && !(KeyOf(*c) == key))
                rebuild.emplace_back(&c->sceneObject());
        // Parents may have been moved since the last pass, and nothing tells this cache when that
        // happens.
        parentPoses.Clear();
        for (auto& entry : entries) {
            PhysicsEntry& e = *entry;
            Transform& t = e.object->transform();
            const Vector3 scale = parentPoses.Scale(t);
            bool changed = !SameBits(scale, e.scale) || e.layer != e.object->layer();
            for (size_t i = 0; !changed && i < e.colliders.size(); ++i)
                changed = !(KeyOf(*e.colliders[i]) == e.keys[i]);
            if (changed) {
                // Only noted here, since rebuilding inside the loop would change the vector being
                // walked. The pose need not be handled either, as the rebuild reads it again.
                rebuild.emplace_back(e.object);
                continue;
            }
            const Vector3 position = parentPoses.Position(t);
            const Quaternion rotation = parentPoses.Rotation(t);
            const bool moved = !SameBits(position, e.position) || !SameBits(rotation, e.rotation);
            // Reset at every sync, so a kinematic body that has stopped does not repeat its last
            // move.
            e.sweeping = false;
            if (!moved)
                continue;
            // With dt 0, as from SyncTransforms, a kinematic body takes the next branch and is
            // placed at once.
            if (e.kind == PhysicsEntry::Kind::Body && !e.dynamic && dt > 0) {
                // Moved over the sub-steps, so that Bullet gives it the velocity of the move.
                e.sweeping = true;
                e.fromPosition = e.position;
                e.fromRotation = e.rotation;
            } else if (e.kind == PhysicsEntry::Kind::Body) {
                // A jump, not a move: both poses are set so that no velocity is derived from it. A
                // dynamic body keeps its current velocity and is woken to react to its new
                // surroundings.
                btTransform pose(ToBullet(rotation), ToBullet(position));
                e.bt->setWorldTransform(pose);
                e.bt->setInterpolationWorldTransform(pose);
                e.bt->activate(true);
            } else {
                // Static colliders and trigger volumes carry their own offset, which a body has
                // inside its compound shape instead.
                e.bt->setWorldTransform(ColliderPose(position, rotation, e.offset));
            }
            // Refreshes the box in the broadphase, so queries made before the next step find the
            // object at its new place.
            world.updateSingleAabb(e.bt.get());
            // For a sweeping body this is the target of the move; the Bullet object gets there
            // during the sub-steps.
            e.position = position;
            e.rotation = rotation;
        }
        std::vector<SceneObject*> done;
        // An object can be queued by several sources, or by several of its entries, but is rebuilt
        // once; those that are gone are skipped.
        for (auto& ref : rebuild)
            if (SceneObject* o = ref.Get(); o && std::find(done.begin(), done.end(), o) == done.end()) {
                done.push_back(o);
                Rebuild(*o);
            }
    }

    // Copies simulated poses to the transforms of dynamic bodies. For the other entries the
    // transform leads and Bullet follows. Reading each pose back absorbs the rounding of the
    // parent conversion; without that, the next sync could take the difference for a move and wake
    // a resting body at every step.
    void WriteBack() {
        parentPoses.Clear();
        for (auto& entry : entries) {
            PhysicsEntry& e = *entry;
            if (e.kind != PhysicsEntry::Kind::Body || !e.dynamic)
                continue;
            const btTransform& pose = e.bt->getWorldTransform();
            const Vector3 position = FromBullet(pose.getOrigin());
            const Quaternion rotation = FromBullet(pose.getRotation());
            Transform& t = e.object->transform();
            parentPoses.SetPositionAndRotation(t, position, rotation);
            // What the transform reads back (through its parents) is what the next sync compares with.
            e.position = parentPoses.Position(t);
            e.rotation = parentPoses.Rotation(t);
        }
    }

    // --- collecting --------------------------------------------------------------------------------------
    void CollectSubStep(int subStep) {
        // Has to run after every sub-step, because a touch that begins and ends within one step
        // would be gone from the manifolds by the end.
        const int manifolds = dispatcher.getNumManifolds();
        for (int m = 0; m < manifolds; ++m) {
            const btPersistentManifold* manifold = dispatcher.getManifoldByIndexInternal(m);
            PhysicsEntry* e0 = EntryOf(manifold->getBody0());
            PhysicsEntry* e1 = EntryOf(manifold->getBody1());
            if (!e0 || !e1)
                continue;
            const bool trigger =
                e0->kind == PhysicsEntry::Kind::Trigger || e1->kind == PhysicsEntry::Kind::Trigger;
            for (int i = 0; i < manifold->getNumContacts(); ++i) {
                const btManifoldPoint& p = manifold->getContactPoint(i);
                // For a compound body the index names the child shape and so the collider; for
                // other entries ColliderAt ignores it and returns the single collider.
                Collider* c0 = e0->ColliderAt(p.m_index0);
                Collider* c1 = e1->ColliderAt(p.m_index1);
                if (!c0 || !c1)
                    continue;
                if (trigger) {
                    // A manifold can hold points for surfaces that are close but still apart, so a
                    // trigger asks for a distance of 0 or less.
                    if (p.getDistance() <= 0)
                        AddTrigger(e0->kind == PhysicsEntry::Kind::Trigger ? c0 : c1,
                                   e0->kind == PhysicsEntry::Kind::Trigger ? c1 : c0);
                    continue;
                }
                // A gap above the tolerance still counts if the solver pushed across it. At
                // distance 0.001 a point with impulse 0 is skipped, and one with impulse 0.2 is
                // kept.
                if (p.getDistance() > ContactTolerance && p.getAppliedImpulse() <= 0)
                    continue;
                AddContact(*e0, *e1, c0, c1, p, subStep);
            }
        }
    }

    void AddTrigger(Collider* trigger, Collider* other) {
        // Several points and sub-steps can report the same overlap; the set lets only the first
        // one through.
        const PairKey key{trigger->GetInstanceId(), other->GetInstanceId()};
        if (triggerIndex.insert(key).second)
            triggers.push_back({Ref<Collider>(trigger), Ref<Collider>(other), key});
    }

    void AddContact(PhysicsEntry& e0, PhysicsEntry& e1, Collider* c0, Collider* c1, const btManifoldPoint& p,
                    int subStep) {
        // Side a: the one with a body if only one has, else the lower collider id. Bullet's normal points
        // from body 1 to body 0.
        const bool body0 = e0.kind == PhysicsEntry::Kind::Body, body1 = e1.kind == PhysicsEntry::Kind::Body;
        bool swap;
        // With two bodies or none, ids decide: if c0 has id 12 and c1 has id 5, the sides are
        // swapped and a is the collider with id 5. This keeps the sides the same for every point
        // of the pair.
        if (body0 != body1)
            swap = !body0;
        else
            swap = c1->GetInstanceId() < c0->GetInstanceId();
        PhysicsEntry& ea = swap ? e1 : e0;
        PhysicsEntry& eb = swap ? e0 : e1;
        Collider* a = swap ? c1 : c0;
        Collider* b = swap ? c0 : c1;
        // Turned along with the sides, so that the stored normal still points from b to a.
        const btVector3 n = swap ? -p.m_normalWorldOnB : p.m_normalWorldOnB;
        const PairKey key{a->GetInstanceId(), b->GetInstanceId()};
        // The index is stored only if the pair is new, and then it is exactly where the record
        // pushed below will land.
        auto [it, added] = contactIndex.try_emplace(key, contacts.size());
        if (added) {
            // Made at the first touching sub-step, so the velocities are those from before the
            // solver changed them.
            ContactRecord record{a,
                                 b,
                                 ea.kind == PhysicsEntry::Kind::Body ? ea.body : nullptr,
                                 eb.kind == PhysicsEntry::Kind::Body ? eb.body : nullptr,
                                 key,
                                 subStep,
                                 eb.preVelocity - ea.preVelocity,
                                 {}};
            contacts.push_back(std::move(record));
        }
        ContactRecord& record = contacts[it->second];
        // Points of later sub-steps are ignored: the pair describes its first touch. Further
        // points from the same sub-step are still added.
        if (record.subStep != subStep)
            return;
        // Halfway between the two surfaces, which differ by the separation.
        const btVector3 position = (p.getPositionWorldOnA() + p.getPositionWorldOnB()) * 0.5f;
        record.points.push_back(
            {FromBullet(position), FromBullet(n), p.getDistance(), p.getAppliedImpulse()});
    }

    // --- after the step ----------------------------------------------------------------------------------
    void FinishStep() {
        // Contact headers: records grouped by their pair of bodies, in order of first appearance.
        std::map<PairKey, int> headerOf; // body ids -> header index (look-up only)
        std::vector<PairKey> headerKeys;
        std::vector<int> recordHeader(contacts.size());
        for (size_t i = 0; i < contacts.size(); ++i) {
            const ContactRecord& r = contacts[i];
            // A side without a body counts as 0, so a body touching several static colliders gets
            // one header for all of them.
            const PairKey bodies{r.bodyA ? r.bodyA->GetInstanceId() : 0,
                                 r.bodyB ? r.bodyB->GetInstanceId() : 0};
            auto [it, added] = headerOf.try_emplace(bodies, static_cast<int>(headerKeys.size()));
            if (added)
                headerKeys.push_back(bodies);
            recordHeader[i] = it->second;
        }
        const int headerCount = static_cast<int>(headerKeys.size());
        // Turns counts into start positions. For records with headers 0, 1, 0 the counts give {0,
        // 2, 1} and the running sum {0, 2, 3}: header 0 owns pairs 0 and 1, header 1 owns pair 2.
        std::vector<int> firstPair(static_cast<size_t>(headerCount) + 1, 0);
        for (int h : recordHeader)
            ++firstPair[static_cast<size_t>(h) + 1];
        for (int h = 0; h < headerCount; ++h)
            firstPair[static_cast<size_t>(h) + 1] += firstPair[static_cast<size_t>(h)];
        size_t pointTotal = 0;
        for (const ContactRecord& r : contacts)
            pointTotal += r.points.size();
        pairs.assign(contacts.size(), ContactPair{});
        points.clear();
        points.reserve(pointTotal);
        // The next free slot of each header. In the example above, records 0, 1 and 2 go to slots
        // 0, 2 and 1, so the pairs of a header lie together and keep their order.
        std::vector<int> fill(firstPair.begin(), firstPair.end() - 1);
        std::vector<size_t> pairFirstPoint(contacts.size());
        std::vector<size_t> order(contacts.size());
        for (size_t i = 0; i < contacts.size(); ++i)
            order[static_cast<size_t>(fill[static_cast<size_t>(recordHeader[i])]++)] = i;
        for (size_t slot = 0; slot < order.size(); ++slot) {
            const ContactRecord& r = contacts[order[slot]];
            pairFirstPoint[slot] = points.size();
            for (const PointRecord& p : r.points)
                points.push_back({p.position, p.normal, p.separation, p.impulse});
            // The points pointer stays null until all points are in place. The enter flag compares
            // with the step before, so previousContacts must not be replaced yet.
            pairs[slot] = ContactPair{r.a->GetInstanceId(), r.b->GetInstanceId(),
                                      previousContacts.count(OrderedKey(r.key.first, r.key.second)) == 0,
                                      static_cast<int>(r.points.size()), nullptr};
        }
        // Done in a second pass, when `points` no longer grows and its addresses are final.
        for (size_t slot = 0; slot < pairs.size(); ++slot)
            pairs[slot].points = points.data() + pairFirstPoint[slot];
        // Grows by doubling and never shrinks: 40 headers lead from 16 over 32 to 64. The old
        // contents are not copied, as every used header is written below.
        if (owner._headers.Length() < headerCount) {
            int capacity = 16;
            while (capacity < headerCount)
                capacity *= 2;
            owner._headers = NativeArray<ContactPairHeader>(capacity, Allocator::Persistent);
        }
        for (int h = 0; h < headerCount; ++h)
            owner._headers[h] = ContactPairHeader{
                headerKeys[static_cast<size_t>(h)].first, headerKeys[static_cast<size_t>(h)].second,
                firstPair[static_cast<size_t>(h) + 1] - firstPair[static_cast<size_t>(h)],
                pairs.data() + firstPair[static_cast<size_t>(h)]};
        // The array may be longer than needed, so this count tells how many headers are valid.
        owner._headerCount = headerCount;

        // Collision entries, for both sides of each pair that began.
        pendingCollisions.clear();
        std::unordered_set<PairKey, PairKeyHash> current;
        for (const ContactRecord& r : contacts) {
            // Sides can change between steps, for example when a body is removed from one object,
            // so pairs are compared with the smaller id first.
            const PairKey ordered = OrderedKey(r.key.first, r.key.second);
            current.insert(ordered);
            if (previousContacts.count(ordered))
                continue;
            // Relative velocity is the other side minus this one. The record holds vB - vA, which
            // suits side a, and side b gets it negated, as with the normals below.
            PendingCollision onA{
                Ref<Collider>(r.a), Ref<Collider>(r.b), Ref<Rigidbody>(r.bodyB), r.relativeVelocity, {}};
            PendingCollision onB{
                Ref<Collider>(r.b), Ref<Collider>(r.a), Ref<Rigidbody>(r.bodyA), -r.relativeVelocity, {}};
            for (const PointRecord& p : r.points) {
                onA.contacts.push_back({p.position, p.normal, p.separation, r.a, r.b});
                onB.contacts.push_back({p.position, -p.normal, p.separation, r.b, r.a});
            }
            pendingCollisions.push_back(std::move(onA));
            pendingCollisions.push_back(std::move(onB));
        }
        // Replaced only after both the pairs and the collision entries have been compared with the
        // old set.
        previousContacts = std::move(current);

        // Trigger enter / stay by this step's overlaps, exit for last step's that are gone.
        pendingTriggers.clear();
        // An overlap known from the previous step is a stay, a new one an enter.
        for (const TriggerRecord& t : triggers)
            pendingTriggers.push_back(
                {previousTriggerIndex.count(t.key) ? PendingTrigger::Stay : PendingTrigger::Enter, t.trigger,
                 t.other});
        for (const TriggerRecord& t : previousTriggers)
            if (!triggerIndex.count(t.key)) {
                Collider* trigger = t.trigger.Get();
                Collider* other = t.other.Get();
                // A collider that left the world (disabled, destroyed) ends its overlaps without an exit.
                if (trigger && other && trigger->_world && other->_world)
                    pendingTriggers.push_back({PendingTrigger::Exit, t.trigger, t.other});
            }
        // A moved-from container has no guaranteed contents, so the clears below are what makes
        // these two empty for the next step.
        previousTriggers = std::move(triggers);
        previousTriggerIndex = std::move(triggerIndex);
        triggers.clear();
        triggerIndex.clear();
        contacts.clear();
        contactIndex.clear();
        // If another step finishes before DispatchEvents runs, its pending lists replace the
        // undelivered ones.
        eventPending = true;
    }

    // Drops what the world remembers of the pairs of `a` and `b`, so that they begin afresh.
    void ForgetPair(uint64_t a, uint64_t b) {
        previousContacts.erase(OrderedKey(a, b));
        std::erase_if(previousTriggers, [&](const TriggerRecord& t) {
            return OrderedKey(t.key.first, t.key.second) == OrderedKey(a, b);
        });
        // Trigger keys put the trigger first, and either collider may be the trigger, so both
        // orders are removed.
        previousTriggerIndex.erase({a, b});
        previousTriggerIndex.erase({b, a});
    }
};

// ---------------------------------------------------------------------------------------------------------

PhysicsWorld& PhysicsWorld::Install(Runtime& runtime) {
    ENGINE_ASSERT(Of(runtime) == nullptr, "this runtime already has a physics world");
    return runtime.AddService(std::make_unique<PhysicsWorld>(runtime, std::in_place));
}

PhysicsWorld::PhysicsWorld(Runtime& runtime, std::in_place_t)
    : _runtime(&runtime), _impl(std::make_unique<Impl>(*this)) {
    // The masks and settings are put in place before any object is built, because adding objects
    // already runs the layer filter.
    std::fill(std::begin(_layerMasks), std::end(_layerMasks), LayerMask::Everything);
    _impl->world.setGravity(ToBullet(_gravity));
    if (auto* settings = runtime.scene().FindObjectOfType<PhysicsSettings>(true))
        ApplySettings(*settings);
    // Colliders and bodies that took part before the world existed.
    std::vector<SceneObject*> objects;
    // Collected first, so that the building below does not happen in the middle of the walk.
    runtime.scene().VisitHierarchy([&](SceneObject& o) { objects.push_back(&o); }, true);
    for (SceneObject* o : objects) {
        bool any = false;
        for (Collider* c : o->GetComponents<Collider>())
            if (c->isActiveAndEnabled()) {
                // Rebuild skips components whose flag is false, so the flag is set here from their
                // current enabled state.
                c->_takesPart = true;
                any = true;
            }
        if (Rigidbody* rb = o->GetComponent<Rigidbody>(); rb && rb->isActiveAndEnabled()) {
            rb->_takesPart = true;
            any = true;
        }
        if (any)
            _impl->Rebuild(*o);
    }
}

// Colliders and bodies may outlive the world, and Remove clears their pointers to it. Going from
// the back avoids shifting the remaining entries.
PhysicsWorld::~PhysicsWorld() {
    while (!_impl->entries.empty())
        _impl->Remove(_impl->entries.back().get());
}

PhysicsWorld* PhysicsWorld::Of(const Runtime& runtime) {
    return runtime.FindService<PhysicsWorld>();
}

void PhysicsWorld::SetGravity(const Vector3& gravity) {
    _gravity = gravity;
    _impl->world.setGravity(ToBullet(gravity));
    for (Rigidbody* rb : _bodies)
        rb->WakeUp();
}

void PhysicsWorld::SetSubStep(float seconds) {
    // Simulate divides by this length, so 0 must not get in. A new value takes effect at the next
    // step.
    ENGINE_ASSERT(seconds > 0, "a physics sub-step must be longer than 0 s");
    _subStep = seconds;
}

void PhysicsWorld::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    ENGINE_ASSERT(layerA >= 0 && layerA < 32 && layerB >= 0 && layerB < 32, "layers are 0..31");
    // Both directions are written to keep the table symmetric. For layers 8 and 9, bit 9 changes
    // in the mask of layer 8 and bit 8 in the mask of layer 9.
    const uint32_t bitA = 1u << layerA, bitB = 1u << layerB;
    if (ignore) {
        _layerMasks[layerA] &= ~bitB;
        _layerMasks[layerB] &= ~bitA;
    } else {
        _layerMasks[layerA] |= bitB;
        _layerMasks[layerB] |= bitA;
    }
    // Existing pairs are re-filtered: new proxies find their overlaps again through the filter.
    for (auto& e : _impl->entries)
        _impl->world.refreshBroadphaseProxy(e->bt.get());
}

// Reads one direction, which suffices because both are written together.
bool PhysicsWorld::GetIgnoreLayerCollision(int layerA, int layerB) const {
    ENGINE_ASSERT(layerA >= 0 && layerA < 32 && layerB >= 0 && layerB < 32, "layers are 0..31");
    return !LayerMask::Contains(_layerMasks[layerA], layerB);
}

uint32_t PhysicsWorld::LayerCollisionMask(int layer) const {
    ENGINE_ASSERT(layer >= 0 && layer < 32, "layers are 0..31");
    return _layerMasks[layer];
}

// Starts again from masks that allow everything, so earlier IgnoreLayerCollision calls are undone
// unless the settings list the same pair. The masks are written directly so that the objects are
// re-filtered once at the end, not once per pair.
void PhysicsWorld::ApplySettings(const PhysicsSettings& settings) {
    SetGravity(settings.gravity);
    SetSubStep(settings.subStep);
    _queriesHitTriggers = settings.queriesHitTriggers;
    std::fill(std::begin(_layerMasks), std::end(_layerMasks), LayerMask::Everything);
    for (const auto& pair : settings.ignoredLayerPairs)
        if (pair.size() == 2 && pair[0] >= 0 && pair[0] < 32 && pair[1] >= 0 && pair[1] < 32) {
            _layerMasks[pair[0]] &= ~(1u << pair[1]);
            _layerMasks[pair[1]] &= ~(1u << pair[0]);
        }
    for (auto& e : _impl->entries)
        _impl->world.refreshBroadphaseProxy(e->bt.get());
}

void PhysicsWorld::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
    const PairKey key = OrderedKey(a.GetInstanceId(), b.GetInstanceId());
    // Repeating the current state must change nothing; otherwise a second ignore call would drop
    // the pair's remembered contacts for no reason.
    if (ignore == (_impl->ignored.count(key) != 0))
        return;
    auto ea = _impl->byCollider.find(&a);
    auto eb = _impl->byCollider.find(&b);
    // A collider outside the world has no broadphase object to update. The change to `ignored` is
    // enough then, because the filter reads it when the collider is added.
    const bool both = ea != _impl->byCollider.end() && eb != _impl->byCollider.end();
    if (ignore) {
        _impl->ignored.insert(key);
        // If the pair is allowed again later and touches, it reports an enter instead of
        // continuing an old contact.
        _impl->ForgetPair(a.GetInstanceId(), b.GetInstanceId());
        if (both)
            // Removing the broadphase pair frees its contact manifold: the contact ends now.
            _impl->broadphase.getOverlappingPairCache()->removeOverlappingPair(
                ea->second->bt->getBroadphaseHandle(), eb->second->bt->getBroadphaseHandle(),
                &_impl->dispatcher);
    } else {
        // Erased before the pair is added by hand, because adding it asks the filter, which would
        // still reject it.
        _impl->ignored.erase(key);
        if (both) {
            btBroadphaseProxy* pa = ea->second->bt->getBroadphaseHandle();
            btBroadphaseProxy* pb = eb->second->bt->getBroadphaseHandle();
            // The broadphase only reports overlaps that start; one that already exists is added by hand.
            if (TestAabbAgainstAabb2(pa->m_aabbMin, pa->m_aabbMax, pb->m_aabbMin, pb->m_aabbMax))
                _impl->broadphase.getOverlappingPairCache()->addOverlappingPair(pa, pb);
        }
    }
}

bool PhysicsWorld::GetIgnoreCollision(const Collider& a, const Collider& b) const {
    return _impl->ignored.count(OrderedKey(a.GetInstanceId(), b.GetInstanceId())) != 0;
}

Rigidbody* PhysicsWorld::FindBody(uint64_t instanceId) const {
    // The first body whose id is not smaller than the wanted one; it is the answer only if the ids
    // are equal, hence the second check.
    auto it = std::lower_bound(_bodies.begin(), _bodies.end(), instanceId,
                               [](const Rigidbody* rb, uint64_t id) { return rb->GetInstanceId() < id; });
    return it != _bodies.end() && (*it)->GetInstanceId() == instanceId ? *it : nullptr;
}

// --- queries ---------------------------------------------------------------------------------------------

namespace {

void FillHit(RaycastHit& hit, const btCollisionObject* object, int childIndex, const btVector3& point,
             btVector3 normal, float distance, const Vector3& direction) {
    PhysicsEntry* e = EntryOf(object);
    normal.safeNormalize();
    Vector3 n = FromBullet(normal);
    // A triangle can be hit from behind. The normal is turned so that it always faces against the
    // cast.
    if (Vector3::Dot(n, direction) > 0)
        n = -n;
    hit.point = FromBullet(point);
    hit.normal = n;
    hit.distance = distance;
    hit.collider = e->ColliderAt(childIndex);
    // A trigger volume reports no body, even when its object has one, because its entry is of
    // another kind.
    hit.rigidbody = e->kind == PhysicsEntry::Kind::Body ? e->body : nullptr;
    hit.transform = &e->object->transform();
}

} // namespace

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, uint32_t layerMask, QueryTriggerInteraction triggers) const {
    const float length = direction.Magnitude();
    // Written as negated comparisons so that a NaN is refused as well.
    if (!(length > 1e-12f) || !(maxDistance > 0))
        return false;
    const Vector3 dir = direction / length;
    // Also turns an infinite maxDistance into one with a usable end point.
    const float distance = std::min(maxDistance, MaxQueryDistance);
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
        const Impl* impl = nullptr;
        uint32_t mask = 0;
        QueryTriggerInteraction triggers{};
        int child = -1;
        // Replaces Bullet's own group and mask test, so objects that the layers or the trigger
        // rule exclude cannot block the ray.
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return impl->QueryAccepts(EntryOf(static_cast<btCollisionObject*>(proxy->m_clientObject)), mask,
                                      triggers);
        }
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
            // The base class does not keep this index, and FillHit needs it to tell which collider
            // of a compound body was hit.
            child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestRayResultCallback::addSingleResult(r, normalInWorldSpace);
        }
    };
    const btVector3 from = ToBullet(origin), to = ToBullet(origin + dir * distance);
    Callback cb(from, to);
    cb.impl = _impl.get();
    cb.mask = layerMask;
    cb.triggers = triggers;
    _impl->world.rayTest(from, to, cb);
    if (!cb.hasHit())
        return false;
    // The fraction runs from 0 to 1 along the ray: 0.25 of a distance of 8 gives 2.
    FillHit(hit, cb.m_collisionObject, cb.child, cb.m_hitPointWorld, cb.m_hitNormalWorld,
            cb.m_closestHitFraction * distance, dir);
    return true;
}

namespace {

// Collects the objects whose shapes intersect a query object.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    const btCollisionObject* query = nullptr;
    std::function<bool(const PhysicsEntry*)> accept;
    std::vector<std::pair<const btCollisionObject*, int>> found;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return accept(EntryOf(static_cast<btCollisionObject*>(proxy->m_clientObject)));
    }
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        // Points can be reported for surfaces that are still apart; these are not overlaps.
        if (cp.getDistance() > 0)
            return 0;
        // Bullet may put the query object on either side, so the other one and its child index
        // have to be picked out.
        const bool queryFirst = w0->getCollisionObject() == query;
        const btCollisionObject* other = queryFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const int index = queryFirst ? index1 : index0;
        PhysicsEntry* e = EntryOf(other);
        Collider* c = e ? e->ColliderAt(index) : nullptr;
        // One collider can give several points; comparing colliders, not objects, still lets two
        // children of one body be found separately.
        for (auto& f : found)
            if (EntryOf(f.first)->ColliderAt(f.second) == c)
                return 0;
        found.emplace_back(other, index);
        return 0;
    }
};

} // namespace

int PhysicsWorld::OverlapSphere(const Vector3& center, float radius, std::span<Collider*> results,
                                uint32_t layerMask, QueryTriggerInteraction triggers) const {
    // A radius of 0 is allowed and is raised below to a tiny sphere, which makes it a point test;
    // negative values and NaN are refused.
    if (results.empty() || !(radius >= 0))
        return 0;
    btSphereShape sphere(std::max(radius, 1e-6f));
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBullet(center)));
    OverlapCallback cb;
    cb.query = &probe;
    cb.accept = [&](const PhysicsEntry* e) { return _impl->QueryAccepts(e, layerMask, triggers); };
    _impl->world.contactTest(&probe, cb);
    int count = 0;
    for (auto& [object, index] : cb.found) {
        // Stops when the caller's span is full, so a result equal to its size can mean that there
        // were more.
        if (count == static_cast<int>(results.size()))
            break;
        results[static_cast<size_t>(count++)] = EntryOf(object)->ColliderAt(index);
    }
    return count;
}

bool PhysicsWorld::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                              float maxDistance, uint32_t layerMask, QueryTriggerInteraction triggers) const {
    const float length = direction.Magnitude();
    // Unlike in OverlapSphere, a radius of 0 is refused here.
    if (!(length > 1e-12f) || !(maxDistance > 0) || !(radius > 0))
        return false;
    const Vector3 dir = direction / length;
    const float distance = std::min(maxDistance, MaxQueryDistance);
    btSphereShape sphere(radius);

    // What the sphere overlaps where it starts is left out, as a cast from inside a shape reports nothing.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBullet(origin)));
    OverlapCallback start;
    start.query = &probe;
    start.accept = [&](const PhysicsEntry* e) { return _impl->QueryAccepts(e, layerMask, triggers); };
    _impl->world.contactTest(&probe, start);
    // Holds Bullet objects, not colliders: overlapping one collider of a body at the start leaves
    // out the whole body.
    std::vector<const btCollisionObject*> excluded;
    for (auto& f : start.found)
        excluded.push_back(f.first);

    struct Callback : btCollisionWorld::ClosestConvexResultCallback {
        Callback(const btVector3& from, const btVector3& to) : ClosestConvexResultCallback(from, to) {}
        const Impl* impl = nullptr;
        uint32_t mask = 0;
        QueryTriggerInteraction triggers{};
        const std::vector<const btCollisionObject*>* excluded = nullptr;
        int child = -1;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            auto* object = static_cast<btCollisionObject*>(proxy->m_clientObject);
            if (std::find(excluded->begin(), excluded->end(), object) != excluded->end())
                return false;
            return impl->QueryAccepts(EntryOf(object), mask, triggers);
        }
        btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorldSpace) override {
            // Taken over only for a hit nearer than the best so far, and before the base call,
            // which updates the fraction compared with. Otherwise a farther hit could leave its
            // index behind.
            if (r.m_hitFraction < m_closestHitFraction)
                child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
            return ClosestConvexResultCallback::addSingleResult(r, normalInWorldSpace);
        }
    };
    const btVector3 from = ToBullet(origin), to = ToBullet(origin + dir * distance);
    Callback cb(from, to);
    cb.impl = _impl.get();
    cb.mask = layerMask;
    cb.triggers = triggers;
    cb.excluded = &excluded;
    _impl->world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                 btTransform(btQuaternion::getIdentity(), to), cb, 0);
    if (!cb.hasHit())
        return false;
    // The distance is how far the sphere's centre travelled, while the hit point lies on the
    // touched surface.
    FillHit(hit, cb.m_hitCollisionObject, cb.child, cb.m_hitPointWorld, cb.m_hitNormalWorld,
            cb.m_closestHitFraction * distance, dir);
    return true;
}

void PhysicsWorld::SyncTransforms() {
    // A time of 0 places kinematic bodies at once and gives them no velocity from the move.
    _impl->Sync(0);
}

// --- stepping --------------------------------------------------------------------------------------------

void PhysicsWorld::Simulate(float fixedDeltaTime) {
    if (!(fixedDeltaTime > 0))
        return;
    _debugLines.Prune(_runtime->time().time);
    // Comes before the sub-steps, so that everything the scene changed since the last step is in
    // Bullet when they start.
    _impl->Sync(fixedDeltaTime);
    // The fewest sub-steps not longer than _subStep: 0.02 s at 1/120 s gives 2.4, so 3 steps of
    // about 0.00667 s. The small subtraction keeps rounding from adding a step: 0.025 s gives 3
    // even if the quotient comes out slightly above 3.
    const int n = std::max(1, static_cast<int>(std::ceil(fixedDeltaTime / _subStep - 1e-4f)));
    const float h = fixedDeltaTime / static_cast<float>(n);
    _lastSubSteps = n;
    for (int k = 0; k < n; ++k) {
        for (auto& entry : _impl->entries) {
            PhysicsEntry& e = *entry;
            if (e.kind != PhysicsEntry::Kind::Body)
                continue;
            if (!e.dynamic) {
                if (e.sweeping) {
                    // The part of the move finished at the end of this sub-step: 1/3, 2/3 and 1
                    // for three of them, so the last one ends on the target pose.
                    const float f = static_cast<float>(k + 1) / static_cast<float>(n);
                    const btVector3 from = ToBullet(e.fromPosition), to = ToBullet(e.position);
                    const btQuaternion rotation = ToBullet(e.fromRotation).slerp(ToBullet(e.rotation), f);
                    e.bt->setWorldTransform(btTransform(rotation, from.lerp(to, f)));
                }
                // The velocity of the sub-step before: Bullet derives it from the move as the step starts.
                e.preVelocity = e.sweeping ? (e.position - e.fromPosition) / fixedDeltaTime : Vector3::zero();
                continue;
            }
            // Read before the forces and the solver act, since AddContact reports the speed at
            // which the bodies met.
            e.preVelocity = FromBullet(e.bt->getLinearVelocity());
            Rigidbody& rb = *e.body;
            // An acceleration is multiplied by the mass because Bullet divides by it again: 3 m/s²
            // on mass 2 becomes 6 N and gives 3 m/s². It is applied in every sub-step because
            // Bullet clears forces after each one.
            const Vector3 force = rb._pendingForce + rb._pendingAcceleration * rb._mass;
            if (!SameBits(force, Vector3::zero()))
                e.bt->applyCentralForce(ToBullet(force));
            if (!SameBits(rb._pendingTorque, Vector3::zero()))
                e.bt->applyTorque(ToBullet(rb._pendingTorque));
            // Added to the velocity directly, which avoids going through the inertia. Over three
            // sub-steps of a 0.02 s step, 6 rad/s² adds 0.12 rad/s in total.
            if (!SameBits(rb._pendingAngularAcceleration, Vector3::zero()))
                e.bt->setAngularVelocity(e.bt->getAngularVelocity() +
                                         ToBullet(rb._pendingAngularAcceleration * h));
        }
        // With 0 as the maximum, Bullet takes exactly one step of length h and does not save up
        // time or split it again.
        _impl->world.stepSimulation(h, 0, h);
        _impl->CollectSubStep(k);
    }
    // Cleared only after the last sub-step, so that pending forces act over the whole physics
    // step.
    for (Rigidbody* rb : _bodies) {
        rb->_pendingForce = rb->_pendingAcceleration = Vector3::zero();
        rb->_pendingTorque = rb->_pendingAngularAcceleration = Vector3::zero();
    }
    // Done before any event is dispatched, so callbacks see the transforms as they are after the
    // step.
    _impl->WriteBack();
    _impl->FinishStep();
}

void PhysicsWorld::DispatchEvents() {
    if (!_impl->eventPending)
        return;
    // Cleared before the callbacks run, so a nested call does not deliver the same events again.
    _impl->eventPending = false;
    // The global event comes first, then the trigger callbacks, then the collision callbacks.
    contactEvent.Invoke(*this, lastContacts());

    Runtime& runtime = *_runtime;
    // The receivers are listed first because a callback may add or remove components. Each is
    // checked again just before its turn, so one that was destroyed or disabled meanwhile is
    // passed over.
    auto deliver = [&runtime](Collider& on, const char* step, auto&& call) {
        std::vector<Ref<Behaviour>> targets;
        for (auto& c : on.sceneObject().components())
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->isActiveAndEnabled())
                targets.emplace_back(b);
        for (auto& ref : targets)
            if (Behaviour* b = ref.Get(); b && b->isActiveAndEnabled())
                runtime.Invoke(*b, step, [&] { call(*b); });
    };
    // Taken out of the world first, so that a callback that changes the pending list does not
    // disturb this loop.
    const auto triggers = std::exchange(_impl->pendingTriggers, {});
    for (const auto& t : triggers) {
        Collider* trigger = t.trigger.Get();
        Collider* other = t.other.Get();
        // An earlier callback may have destroyed either side; the event is then dropped for both.
        if (!trigger || !other)
            continue;
        switch (t.kind) {
        case Impl::PendingTrigger::Enter:
            deliver(*trigger, "OnTriggerEnter", [&](Behaviour& b) { b.OnTriggerEnter(*other); });
            deliver(*other, "OnTriggerEnter", [&](Behaviour& b) { b.OnTriggerEnter(*trigger); });
            break;
        case Impl::PendingTrigger::Stay:
            deliver(*trigger, "OnTriggerStay", [&](Behaviour& b) { b.OnTriggerStay(*other); });
            deliver(*other, "OnTriggerStay", [&](Behaviour& b) { b.OnTriggerStay(*trigger); });
            break;
        case Impl::PendingTrigger::Exit:
            deliver(*trigger, "OnTriggerExit", [&](Behaviour& b) { b.OnTriggerExit(*other); });
            deliver(*other, "OnTriggerExit", [&](Behaviour& b) { b.OnTriggerExit(*trigger); });
            break;
        }
    }
    const auto collisions = std::exchange(_impl->pendingCollisions, {});
    for (const auto& c : collisions) {
        Collider* self = c.self.Get();
        Collider* other = c.other.Get();
        if (!self || !other)
            continue;
        // Built anew for each entry from stored data. All behaviours on the receiving object share
        // this one instance.
        Collision collision;
        collision.collider = other;
        // Null for a static collider, and also if the body was destroyed after the step.
        collision.rigidbody = c.otherBody.Get();
        collision.relativeVelocity = c.relativeVelocity;
        collision.contacts = c.contacts;
        deliver(*self, "OnCollisionEnter", [&](Behaviour& b) { b.OnCollisionEnter(collision); });
    }
}

// --- membership ------------------------------------------------------------------------------------------

void PhysicsWorld::Refresh(SceneObject& object) {
    // Takes effect at once, not at the next sync, so the object's links and shapes are current
    // when this returns.
    _impl->Rebuild(object);
}

void PhysicsWorld::Forget(Collider& collider) {
    auto it = _impl->byCollider.find(&collider);
    // Nothing was built for this collider, so there is nothing to remove.
    if (it == _impl->byCollider.end())
        return;
    PhysicsEntry* e = it->second;
    // The object may be half torn down: rebuild what else it has at the next sync, if it survives.
    _impl->dirty.emplace_back(e->object);
    // Keeps the rebuild at the next sync from picking this collider up again.
    collider._takesPart = false;
    // Removes the whole entry. Other colliders that shared it are out of the world until the next
    // sync rebuilds the object.
    _impl->Remove(e);
}

void PhysicsWorld::Forget(Rigidbody& body) {
    auto* e = static_cast<PhysicsEntry*>(body._handle);
    if (!e)
        return;
    // Queued while `e` still exists, since Remove destroys it. At the next sync the remaining
    // solid colliders are built as static ones.
    _impl->dirty.emplace_back(e->object);
    body._takesPart = false;
    _impl->Remove(e);
}

} // namespace Engine
