/*
 * Runs a runtime's physics on top of a Bullet world: set-up, collision filtering, queries,
 * stepping and event delivery. A step first brings Bullet in line with the scene, then runs equal
 * sub-steps that feed in forces and collect contacts, and last writes the new poses back to the
 * transforms. Trigger and collision events wait in pending lists until DispatchEvents hands them
 * to behaviours. Queries read Bullet's state as it stands, so a transform moved since the last
 * step needs SyncTransforms before they see its new place.
 */
#include "engine/physics/PhysicsWorldImpl.h"

#include <cmath>
#include <functional>

namespace Engine {

// Bullet's contact callback is one global function pointer without a context argument, so the
// world being stepped is passed to it here. It is set just around stepSimulation and is null
// during queries, whose contacts therefore skip the seam smoothing. Being thread local, it keeps
// worlds stepped on different threads apart.
thread_local const PhysicsWorld::Impl* PhysicsWorld::Impl::stepping = nullptr;

// Bullet calls this for objects that carry the custom material flag, which Insert sets on meshes
// and static boxes. During a mesh contact the wrapper holds the single triangle and not the whole
// mesh, hence the test for the triangle type. The last argument of SmoothSeam tells whether the
// box is the second object of the contact.
bool PhysicsWorld::Impl::ContactAdded(btManifoldPoint& cp, const btCollisionObjectWrapper* wrap0, int partId0,
                                      int index0, const btCollisionObjectWrapper* wrap1, int partId1,
                                      int index1) {
    // Smooths contacts at the inner edges of triangle meshes, where a rolling ball would otherwise bump.
    if (wrap1->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, wrap1, wrap0, partId1, index1);
    else if (wrap0->getCollisionShape()->getShapeType() == TRIANGLE_SHAPE_PROXYTYPE)
        btAdjustInternalEdgeContacts(cp, wrap0, wrap1, partId0, index0);
    else if (stepping && wrap1->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE &&
             wrap1->getCollisionObject()->isStaticObject())
        stepping->SmoothSeam(cp, *wrap1->getCollisionObject(), *wrap0->getCollisionObject(), true);
    else if (stepping && wrap0->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE &&
             wrap0->getCollisionObject()->isStaticObject())
        stepping->SmoothSeam(cp, *wrap0->getCollisionObject(), *wrap1->getCollisionObject(), false);
    return true;
}

// The filter goes in before any body is added, so that no pair is formed without it. The contact
// callback is shared by all Bullet worlds of the process; each Impl stores the same static
// function, so a second world changes nothing for the first.
PhysicsWorld::Impl::Impl(PhysicsWorld& outer) : owner(outer) {
    filter.impl = this;
    world.getPairCache()->setOverlapFilterCallback(&filter);
    gContactAddedCallback = &Impl::ContactAdded;
    // Bullet ignores a swept hit whose move into the surface is shorter than this (4 cm by default, more
    // than a ball's radius).
    world.getDispatchInfo().m_allowedCcdPenetration = 1e-4f;
}

// Decides whether two entries may interact, with the cheap tests first and the lookup per collider
// pair last. Entries of the same object are refused because a body and the trigger volumes that
// follow it are separate entries on one object.
bool PhysicsWorld::Impl::Collides(const PhysicsEntry* a, const PhysicsEntry* b) const {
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
        // Two kinematic bodies, or a trigger and a static collider, end here; a trigger and a
        // kinematic body go on to the hierarchy and layer tests.
        if (!((triggerA && bodyB) || (triggerB && bodyA)))
            return false;
    }
    // A collider below a body's object moves with it; it must not collide with that body.
    if (a->kind == PhysicsEntry::Kind::Body && b->object->IsChildOf(*a->object))
        return false;
    if (b->kind == PhysicsEntry::Kind::Body && a->object->IsChildOf(*b->object))
        return false;
    // One direction is enough: the masks are changed for both layers together, so they stay
    // symmetrical.
    if (!LayerMask::Contains(owner._layerMasks[a->layer], b->layer))
        return false;
    // The common case of no ignored pairs skips the nested loops.
    if (!ignored.empty())
        for (const Collider* ca : a->colliders)
            for (const Collider* cb : b->colliders)
                if (ignored.count(OrderedKey(ca->GetInstanceId(), cb->GetInstanceId())))
                    return false;
    return true;
}

// Filters by the entry's own layer and trigger rule; the layer matrix and the ignored pairs have
// no say in queries. A null entry is refused, which lets the callbacks below use the entry of an
// accepted object without checking it again.
bool PhysicsWorld::Impl::QueryAccepts(const PhysicsEntry* e, uint32_t mask, QueryTriggerInteraction which) const {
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


// ---------------------------------------------------------------------------------------------------------

PhysicsWorld& PhysicsWorld::Install(Runtime& runtime) {
    // Of finds the world by its type among the runtime's services, so two worlds in one runtime
    // could not be told apart.
    ENGINE_ASSERT(Of(runtime) == nullptr, "this runtime already has a physics world");
    return runtime.AddService(std::make_unique<PhysicsWorld>(runtime, std::in_place));
}

// A world may be installed after the scene is loaded, so it takes over the components that are
// already active. Settings come before the rebuilds, so that the layer masks and gravity are in
// place when the first entries are made.
PhysicsWorld::PhysicsWorld(Runtime& runtime, std::in_place_t)
    : _runtime(&runtime), _impl(std::make_unique<Impl>(*this)) {
    std::fill(std::begin(_layerMasks), std::end(_layerMasks), LayerMask::Everything);
    // A body that uses gravity copies the world's value while it is built, so this has to be set
    // before any Rebuild.
    _impl->world.setGravity(ToBullet(_gravity));
    if (auto* settings = runtime.scene().FindObjectOfType<PhysicsSettings>(true))
        ApplySettings(*settings);
    // Colliders and bodies that took part before the world existed.
    std::vector<SceneObject*> objects;
    runtime.scene().VisitHierarchy([&](SceneObject& o) { objects.push_back(&o); }, true);
    for (SceneObject* o : objects) {
        bool any = false;
        for (Collider* c : o->GetComponents<Collider>())
            if (c->isActiveAndEnabled()) {
                // Rebuild skips components without this mark, so all marks of an object are set
                // before its single rebuild.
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

// Entries go through Remove and are not simply dropped, because it saves the last velocities to
// the dynamic bodies and clears the pointers that bodies and colliders hold to this world. Taking
// the last entry each time leaves the others where they are.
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

// Takes effect at the next Simulate, which divides the step by this value; zero would give no
// usable sub-step count.
void PhysicsWorld::SetSubStep(float seconds) {
    ENGINE_ASSERT(seconds > 0, "a physics sub-step must be longer than 0 s");
    _subStep = seconds;
}

// Changes both layers' masks so that the matrix stays symmetrical. Ignoring 8 and 9 clears bit 9
// in the mask of layer 8 and bit 8 in the mask of layer 9; with the same layer given twice, both
// lines touch the same bit.
void PhysicsWorld::IgnoreLayerCollision(int layerA, int layerB, bool ignore) {
    ENGINE_ASSERT(layerA >= 0 && layerA < 32 && layerB >= 0 && layerB < 32, "layers are 0..31");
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

bool PhysicsWorld::GetIgnoreLayerCollision(int layerA, int layerB) const {
    ENGINE_ASSERT(layerA >= 0 && layerA < 32 && layerB >= 0 && layerB < 32, "layers are 0..31");
    return !LayerMask::Contains(_layerMasks[layerA], layerB);
}

uint32_t PhysicsWorld::LayerCollisionMask(int layer) const {
    ENGINE_ASSERT(layer >= 0 && layer < 32, "layers are 0..31");
    return _layerMasks[layer];
}

// Replaces the whole layer matrix: pairs ignored earlier through IgnoreLayerCollision collide
// again unless the settings list them. Called from the constructor too, when there are no entries
// yet and the last loop does nothing.
void PhysicsWorld::ApplySettings(const PhysicsSettings& settings) {
    SetGravity(settings.gravity);
    SetSubStep(settings.subStep);
    _queriesHitTriggers = settings.queriesHitTriggers;
    std::fill(std::begin(_layerMasks), std::end(_layerMasks), LayerMask::Everything);
    // Malformed pairs are passed over silently: [8, 9] is applied, while [8] and [8, 40] are not.
    // The range test also guards the array index and the shift.
    for (const auto& pair : settings.ignoredLayerPairs)
        if (pair.size() == 2 && pair[0] >= 0 && pair[0] < 32 && pair[1] >= 0 && pair[1] < 32) {
            _layerMasks[pair[0]] &= ~(1u << pair[1]);
            _layerMasks[pair[1]] &= ~(1u << pair[0]);
        }
    // The masks are written directly above, so the proxies are refreshed once and not once for
    // each pair.
    for (auto& e : _impl->entries)
        _impl->world.refreshBroadphaseProxy(e->bt.get());
}

// The ban is stored by the two instance ids in a fixed order, so (a, b) and (b, a) are one pair,
// and it survives a rebuild of either entry. Pairs that already overlap need work by hand in both
// directions.
void PhysicsWorld::IgnoreCollision(Collider& a, Collider& b, bool ignore) {
    const PairKey key = OrderedKey(a.GetInstanceId(), b.GetInstanceId());
    if (ignore == (_impl->ignored.count(key) != 0))
        return;
    auto ea = _impl->byCollider.find(&a);
    auto eb = _impl->byCollider.find(&b);
    // A collider may have no entry, for instance when it is disabled or gave no shape. Then just
    // the ban is recorded or lifted, and the filter applies it once an entry exists.
    const bool both = ea != _impl->byCollider.end() && eb != _impl->byCollider.end();
    if (ignore) {
        _impl->ignored.insert(key);
        _impl->ForgetPair(a.GetInstanceId(), b.GetInstanceId());
        if (both)
            // Removing the broadphase pair frees its contact manifold: the contact ends now.
            _impl->broadphase.getOverlappingPairCache()->removeOverlappingPair(
                ea->second->bt->getBroadphaseHandle(), eb->second->bt->getBroadphaseHandle(),
                &_impl->dispatcher);
    } else {
        // Erased before the pair is added below: the pair cache asks the filter first, which would
        // refuse a pair that is still ignored.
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

// A binary search, which relies on BuildBodyEntry inserting bodies in order of instance id. With
// ids 3, 7 and 9, a search for 8 stops at 9, fails the equality test and gives null.
Rigidbody* PhysicsWorld::FindBody(uint64_t instanceId) const {
    auto it = std::lower_bound(_bodies.begin(), _bodies.end(), instanceId,
                               [](const Rigidbody* rb, uint64_t id) { return rb->GetInstanceId() < id; });
    return it != _bodies.end() && (*it)->GetInstanceId() == instanceId ? *it : nullptr;
}

// --- queries ---------------------------------------------------------------------------------------------

namespace {

// Turns a Bullet hit into the engine's hit record. The object must have an entry, which the
// callbacks ensure by refusing objects without one. The rigidbody is set for body entries alone; a
// trigger that follows a body reports null.
void FillHit(RaycastHit& hit, const btCollisionObject* object, int childIndex, const btVector3& point,
             btVector3 normal, float distance, const Vector3& direction) {
    PhysicsEntry* e = EntryOf(object);
    normal.safeNormalize();
    Vector3 n = FromBullet(normal);
    // The normal is made to face the caster: for a cast along (0, -1, 0), a normal of (0, -1, 0)
    // gives a dot product of 1 and becomes (0, 1, 0).
    if (Vector3::Dot(n, direction) > 0)
        n = -n;
    hit.point = FromBullet(point);
    hit.normal = n;
    hit.distance = distance;
    hit.collider = e->ColliderAt(childIndex);
    hit.rigidbody = e->kind == PhysicsEntry::Kind::Body ? e->body : nullptr;
    hit.transform = &e->object->transform();
}

} // namespace

bool PhysicsWorld::Raycast(const Vector3& origin, const Vector3& direction, RaycastHit& hit,
                           float maxDistance, uint32_t layerMask, QueryTriggerInteraction triggers) const {
    const float length = direction.Magnitude();
    // The comparisons are negated so that NaN fails them as well. On every false return the
    // caller's hit is left untouched.
    if (!(length > 1e-12f) || !(maxDistance > 0))
        return false;
    const Vector3 dir = direction / length;
    // An infinite maxDistance has to be cut: infinity times a zero component of the direction
    // would make the end point NaN.
    const float distance = std::min(maxDistance, MaxQueryDistance);
    struct Callback : btCollisionWorld::ClosestRayResultCallback {
        Callback(const btVector3& from, const btVector3& to) : ClosestRayResultCallback(from, to) {}
        const Impl* impl = nullptr;
        uint32_t mask = 0;
        QueryTriggerInteraction triggers{};
        int child = -1;
        bool needsCollision(btBroadphaseProxy* proxy) const override {
            return impl->QueryAccepts(EntryOf(static_cast<btCollisionObject*>(proxy->m_clientObject)), mask,
                                      triggers);
        }
        // Bullet filters by the closest fraction before it calls this, so the child stored last
        // belongs to the hit that is kept. For a compound shape the info carries the child's index
        // in m_triangleIndex; -1 stands for a hit without such info.
        btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorldSpace) override {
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
    // The fraction runs along the clamped ray: 0.25 of a 40 m ray is a distance of 10 m, whatever
    // the length of the direction passed in.
    FillHit(hit, cb.m_collisionObject, cb.child, cb.m_hitPointWorld, cb.m_hitNormalWorld,
            cb.m_closestHitFraction * distance, dir);
    return true;
}

namespace {

// Collects the objects whose shapes intersect a query object.
struct OverlapCallback : btCollisionWorld::ContactResultCallback {
    // The probe itself, needed to tell which side of a reported contact is the scene's object.
    const btCollisionObject* query = nullptr;
    std::function<bool(const PhysicsEntry*)> accept;
    std::vector<std::pair<const btCollisionObject*, int>> found;
    bool needsCollision(btBroadphaseProxy* proxy) const override {
        return accept(EntryOf(static_cast<btCollisionObject*>(proxy->m_clientObject)));
    }
    // Called once per contact point, with the probe on either side. Points with a positive
    // distance are near misses that Bullet also reports; just touching or penetrating ones count.
    btScalar addSingleResult(btManifoldPoint& cp, const btCollisionObjectWrapper* w0, int, int index0,
                             const btCollisionObjectWrapper* w1, int, int index1) override {
        if (cp.getDistance() > 0)
            return 0;
        const bool queryFirst = w0->getCollisionObject() == query;
        const btCollisionObject* other = queryFirst ? w1->getCollisionObject() : w0->getCollisionObject();
        const int index = queryFirst ? index1 : index0;
        PhysicsEntry* e = EntryOf(other);
        Collider* c = e ? e->ColliderAt(index) : nullptr;
        // One collider can give many points, and a mesh several triangles, so duplicates are found
        // by collider and not by index. Colliders of one compound body stay separate results.
        for (auto& f : found)
            if (EntryOf(f.first)->ColliderAt(f.second) == c)
                return 0;
        found.emplace_back(other, index);
        return 0;
    }
};

} // namespace

// Writes at most as many colliders as the span holds and returns how many it wrote; the rest of
// the span is left as it was. Results come in the order Bullet reports them, not by distance. With
// five colliders found and room for three, it returns 3.
int PhysicsWorld::OverlapSphere(const Vector3& center, float radius, std::span<Collider*> results,
                                uint32_t layerMask, QueryTriggerInteraction triggers) const {
    if (results.empty() || !(radius >= 0))
        return 0;
    // A radius of 0 is allowed and works as a point test with a tiny sphere.
    btSphereShape sphere(std::max(radius, 1e-6f));
    // The probe lives on the stack and is never added to the world, so it has no entry and needs
    // no removal.
    btCollisionObject probe;
    probe.setCollisionShape(&sphere);
    probe.setWorldTransform(btTransform(btQuaternion::getIdentity(), ToBullet(center)));
    OverlapCallback cb;
    cb.query = &probe;
    cb.accept = [&](const PhysicsEntry* e) { return _impl->QueryAccepts(e, layerMask, triggers); };
    _impl->world.contactTest(&probe, cb);
    int count = 0;
    for (auto& [object, index] : cb.found) {
        if (count == static_cast<int>(results.size()))
            break;
        results[static_cast<size_t>(count++)] = EntryOf(object)->ColliderAt(index);
    }
    return count;
}

// Sweeps a sphere and reports the nearest hit. The distance is how far the centre travels, not how
// far away the hit point is: a sphere of radius 0.5 m that starts 10 m from a wall and heads
// straight at it reports 9.5 m.
bool PhysicsWorld::SphereCast(const Vector3& origin, float radius, const Vector3& direction, RaycastHit& hit,
                              float maxDistance, uint32_t layerMask, QueryTriggerInteraction triggers) const {
    const float length = direction.Magnitude();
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
    // Exclusion works per Bullet object, so a body with several colliders is left out as a whole
    // when one of them overlaps the start.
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
            // The child changes just when the hit is nearer than the closest so far, so it stays
            // matched to that hit.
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
    // The final 0 is the allowed penetration: even a shallow hit counts.
    _impl->world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from),
                                 btTransform(btQuaternion::getIdentity(), to), cb, 0);
    if (!cb.hasHit())
        return false;
    FillHit(hit, cb.m_hitCollisionObject, cb.child, cb.m_hitPointWorld, cb.m_hitNormalWorld,
            cb.m_closestHitFraction * distance, dir);
    return true;
}

// With a time of 0, Sync puts a moved kinematic body at its new pose at once, without a sweep. The
// move then counts as done, so the next Simulate gives the body no velocity for it.
void PhysicsWorld::SyncTransforms() {
    _impl->Sync(0);
}

// --- stepping --------------------------------------------------------------------------------------------

void PhysicsWorld::Simulate(float fixedDeltaTime) {
    // Zero, negative and NaN steps do nothing, and pending forces are kept for the next real step.
    if (!(fixedDeltaTime > 0))
        return;
    _debugLines.Prune(_runtime->time().time);
    _impl->Sync(fixedDeltaTime);
    // The fewest equal sub-steps no longer than _subStep: 0.02 s at 1/120 s is 2.4, so 3 sub-steps
    // of about 0.00667 s. The small tolerance keeps rounding from adding one, as when 1/60 s comes
    // out a hair above 2.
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
                    // Runs from 1/n to 1, so the last sub-step ends at the target pose; with three
                    // sub-steps it is 1/3, 2/3 and 1.
                    const float f = static_cast<float>(k + 1) / static_cast<float>(n);
                    const btVector3 from = ToBullet(e.fromPosition), to = ToBullet(e.position);
                    const btQuaternion rotation = ToBullet(e.fromRotation).slerp(ToBullet(e.rotation), f);
                    // Just the world transform is set. Bullet takes the velocity from its
                    // difference to the interpolation transform, which still holds the pose
                    // before: 1/n of the move in 1/n of the time, the same speed in each sub-step.
                    e.bt->setWorldTransform(btTransform(rotation, from.lerp(to, f)));
                }
                // The velocity of the sub-step before: Bullet derives it from the move as the step starts.
                e.preVelocity = e.sweeping ? (e.position - e.fromPosition) / fixedDeltaTime : Vector3::zero();
                continue;
            }
            // Read before the step, because solving contacts changes it.
            e.preVelocity = FromBullet(e.bt->getLinearVelocity());
            Rigidbody& rb = *e.body;
            // Bullet clears forces at the end of each stepSimulation, so the pending force is
            // applied again in every sub-step and acts over the whole step. The acceleration is
            // multiplied by the mass to become a force: 2 m/s² on 3 kg adds 6 N.
            const Vector3 force = rb._pendingForce + rb._pendingAcceleration * rb._mass;
            if (!SameBits(force, Vector3::zero()))
                e.bt->applyCentralForce(ToBullet(force));
            if (!SameBits(rb._pendingTorque, Vector3::zero()))
                e.bt->applyTorque(ToBullet(rb._pendingTorque));
            // Added straight to the velocity, so the inertia tensor plays no part. At 30 rad/s²
            // each of three sub-steps in 0.02 s adds 0.2 rad/s, 0.6 in total.
            if (!SameBits(rb._pendingAngularAcceleration, Vector3::zero()))
                e.bt->setAngularVelocity(e.bt->getAngularVelocity() +
                                         ToBullet(rb._pendingAngularAcceleration * h));
        }
        Impl::stepping = _impl.get();
        // With 0 as its maximum of sub-steps, Bullet makes one step of exactly h and neither
        // accumulates nor interpolates time.
        _impl->world.stepSimulation(h, 0, h);
        Impl::stepping = nullptr;
        // Runs in each sub-step, on the velocities the solver left, because ApplyMaterial turns
        // Bullet's own rolling friction off.
        _impl->ApplyRollingFriction();
        _impl->CollectSubStep(k);
    }
    _impl->CollectFinalTriggers(n - 1);
    // Cleared after the last sub-step, so what was added before a step acts for that one step.
    for (Rigidbody* rb : _bodies) {
        rb->_pendingForce = rb->_pendingAcceleration = Vector3::zero();
        rb->_pendingTorque = rb->_pendingAngularAcceleration = Vector3::zero();
    }
    // Has to come before WriteBack, which would otherwise copy a non-finite pose into the
    // transforms.
    const std::vector<Ref<Rigidbody>> refused = _impl->RefuseNonFinite();
    _impl->WriteBack();
    _impl->FinishStep();
    for (const Ref<Rigidbody>& body : refused)
        if (Rigidbody* rb = body.Get())
            rb->SetKinematic(true);
}

// Delivers what the steps left pending, in a fixed order: the contact event, then triggers, then
// collisions. Handlers are free to destroy objects, so the records hold references that are
// resolved on delivery, and a record that has lost either collider is dropped.
void PhysicsWorld::DispatchEvents() {
    if (!_impl->eventPending)
        return;
    // Cleared before any handler runs, so that a flag raised by a step made inside a handler is
    // not lost.
    _impl->eventPending = false;
    contactEvent.Invoke(*this, lastContacts());

    Runtime& runtime = *_runtime;
    // Calls every active behaviour on the collider's object. The targets are listed first because
    // a handler may add or remove components during the loop, and each is checked again because an
    // earlier handler may have disabled or destroyed it.
    auto deliver = [&runtime](Collider& on, const char* step, auto&& call) {
        std::vector<Ref<Behaviour>> targets;
        for (auto& c : on.sceneObject().components())
            if (auto* b = dynamic_cast<Behaviour*>(c.get()); b && b->isActiveAndEnabled())
                targets.emplace_back(b);
        for (auto& ref : targets)
            if (Behaviour* b = ref.Get(); b && b->isActiveAndEnabled())
                runtime.Invoke(*b, step, [&] { call(*b); });
    };
    // Taken out of the pending list before delivery, so events queued by a handler go to a fresh
    // list and do not disturb this loop.
    const auto triggers = std::exchange(_impl->pendingTriggers, {});
    for (const auto& t : triggers) {
        Collider* trigger = t.trigger.Get();
        Collider* other = t.other.Get();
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
    // A trigger record is delivered to both objects, a collision record to its self side alone.
    // The other body may be null, and the collision is still delivered.
    for (const auto& c : collisions) {
        Collider* self = c.self.Get();
        Collider* other = c.other.Get();
        if (!self || !other)
            continue;
        Collision collision;
        collision.collider = other;
        collision.rigidbody = c.otherBody.Get();
        collision.relativeVelocity = c.relativeVelocity;
        collision.contacts = c.contacts;
        deliver(*self, "OnCollisionEnter", [&](Behaviour& b) { b.OnCollisionEnter(collision); });
    }
}

// --- membership ------------------------------------------------------------------------------------------

void PhysicsWorld::Refresh(SceneObject& object) {
    // Works at once, not at the next sync, and goes by the components' _takesPart marks, which
    // must be up to date before the call.
    _impl->Rebuild(object);
}

// Takes the collider out immediately. If it belonged to a body, the body's whole entry goes with
// its other colliders, and they return at the next sync; Remove saves a dynamic body's velocities,
// so the rebuilt one carries on at the same speed.
void PhysicsWorld::Forget(Collider& collider) {
    auto it = _impl->byCollider.find(&collider);
    if (it == _impl->byCollider.end())
        return;
    // The object is read before Remove, which destroys the entry.
    PhysicsEntry* e = it->second;
    // The object may be half torn down: rebuild what else it has at the next sync, if it survives.
    _impl->dirty.emplace_back(e->object);
    collider._takesPart = false;
    _impl->Remove(e);
}

// A null handle means the body has no entry. After the removal the object is rebuilt at the next
// sync without a body, so its solid colliders come back as static ones.
void PhysicsWorld::Forget(Rigidbody& body) {
    auto* e = static_cast<PhysicsEntry*>(body._handle);
    if (!e)
        return;
    _impl->dirty.emplace_back(e->object);
    body._takesPart = false;
    _impl->Remove(e);
}

} // namespace Engine
