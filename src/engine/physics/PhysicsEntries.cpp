#include "engine/physics/PhysicsWorldImpl.h"

// Entry building: the Bullet objects made from the scene's colliders and bodies, kept in line with them
// before each step (Sync) and written back after it.

namespace Engine {

// The Bullet shape of one collider at world scale `scale`, without its centre offset. Null when the
// collider has nothing to collide with (a mesh collider without a mesh).
btCollisionShape* PhysicsWorld::Impl::MakeShape(PhysicsEntry& e, Collider& c, const Vector3& scale, bool moving,
                            Vector3& offset) {
    const Vector3 absScale = Abs(scale);
    std::unique_ptr<btCollisionShape> shape;
    offset = Vector3::zero();
    if (auto* box = dynamic_cast<BoxCollider*>(&c)) {
        Vector3 half = Scaled(Abs(box->size), absScale) * 0.5f;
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
        if (!mesh || mesh->vertexCount() == 0)
            return nullptr;
        const auto& vertices = mesh->vertices();
        if (meshCollider->convex || moving) {
            if (!meshCollider->convex)
                Log::Warning("MeshCollider on '{0}': a moving body collides with the mesh's convex hull",
                             c.sceneObject().Path());
            auto hull = std::make_unique<btConvexHullShape>();
            for (const Vector3& v : vertices)
                hull->addPoint(ToBullet(Scaled(v, scale)), false);
            hull->recalcLocalAabb();
            hull->setMargin(0.002f);
            shape = std::move(hull);
        } else {
            const std::vector<int> indices = mesh->triangles();
            if (indices.size() < 3)
                return nullptr;
            auto triangles = std::make_unique<btTriangleMesh>(true, false);
            for (size_t i = 0; i + 2 < indices.size(); i += 3)
                triangles->addTriangle(
                    ToBullet(Scaled(vertices[static_cast<size_t>(indices[i])], scale)),
                    ToBullet(Scaled(vertices[static_cast<size_t>(indices[i + 1])], scale)),
                    ToBullet(Scaled(vertices[static_cast<size_t>(indices[i + 2])], scale)), false);
            auto bvh = std::make_unique<btBvhTriangleMeshShape>(triangles.get(), true, true);
            auto info = std::make_unique<btTriangleInfoMap>();
            btGenerateInternalEdgeInfo(bvh.get(), info.get());
            e.meshes.push_back(std::move(triangles));
            e.edgeInfo.push_back(std::move(info));
            shape = std::move(bvh);
        }
    }
    if (!shape)
        return nullptr;
    btCollisionShape* raw = shape.get();
    e.children.push_back(std::move(shape));
    return raw;
}

void PhysicsWorld::Impl::ApplyMaterial(PhysicsEntry& e, const Collider& c) {
    const PhysicsMaterial defaults;
    const PhysicsMaterial& m = c.sharedMaterial ? *c.sharedMaterial : defaults;
    e.bt->setFriction(m.friction);
    // Bullet's own rolling friction clamps each of two fixed axes of the contact plane on its own, so
    // the resisting torque leans toward the diagonals and a ball rolling at any other angle curves.
    // The world applies rolling friction itself (RollingFriction), about the axis the ball rolls on.
    e.bt->setRollingFriction(0);
    e.rollingFriction = m.rollingFriction;
    e.bt->setRestitution(m.bounciness);
}

void PhysicsWorld::Impl::Insert(std::unique_ptr<PhysicsEntry> e, const btTransform& pose) {
    e->bt->setWorldTransform(pose);
    e->bt->setInterpolationWorldTransform(pose);
    e->bt->setUserPointer(e.get());
    // Meshes for their inner edges, static boxes for their seams with flush neighbours (ContactAdded).
    const bool staticBox = e->kind == PhysicsEntry::Kind::Static && e->bt->getCollisionShape() &&
                           e->bt->getCollisionShape()->getShapeType() == BOX_SHAPE_PROXYTYPE;
    if (!e->meshes.empty() || staticBox)
        e->bt->setCollisionFlags(e->bt->getCollisionFlags() |
                                 btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    world.addRigidBody(e->bt.get(), -1, -1);
    world.stoppingTriggers += e->stopsContinuous ? 1 : 0;
    for (Collider* c : e->colliders) {
        byCollider[c] = e.get();
        c->_world = &owner;
    }
    entries.push_back(std::move(e));
}

void PhysicsWorld::Impl::BuildColliderEntry(SceneObject& object, Collider& c, Rigidbody* body) {
    auto e = std::make_unique<PhysicsEntry>();
    e->kind = c.isTrigger ? PhysicsEntry::Kind::Trigger : PhysicsEntry::Kind::Static;
    e->stopsContinuous = c.isTrigger && c.stopsContinuousBodies;
    e->object = &object;
    e->body = body;
    e->layer = object.layer();
    Transform& t = object.transform();
    e->position = t.position();
    e->rotation = t.rotation();
    e->scale = t.lossyScale();
    btCollisionShape* shape = MakeShape(*e, c, e->scale, false, e->offset);
    if (!shape) {
        shapeless.emplace_back(Ref<Collider>(&c), KeyOf(c));
        return;
    }
    e->colliders.push_back(&c);
    e->keys.push_back(KeyOf(c));
    btRigidBody::btRigidBodyConstructionInfo info(0, nullptr, shape);
    e->bt = std::make_unique<btRigidBody>(info);
    ApplyMaterial(*e, c);
    int flags = e->bt->getCollisionFlags();
    if (c.isTrigger)
        flags |= btCollisionObject::CF_NO_CONTACT_RESPONSE;
    if (body)
        // Follows a body's object: moved by the world, so Bullet treats it as kinematic.
        flags |= btCollisionObject::CF_KINEMATIC_OBJECT;
    e->bt->setCollisionFlags(flags);
    const btTransform pose = ColliderPose(e->position, e->rotation, e->offset);
    btRigidBody* bt = e->bt.get();
    Insert(std::move(e), pose);
    if (body)
        bt->setActivationState(DISABLE_DEACTIVATION);
}

btTransform PhysicsWorld::Impl::ColliderPose(const Vector3& position, const Quaternion& rotation,
                                const Vector3& offset) {
    return btTransform(ToBullet(rotation), ToBullet(position + rotation * offset));
}

void PhysicsWorld::Impl::BuildBodyEntry(SceneObject& object, Rigidbody& rb, const std::vector<Collider*>& solids) {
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
    btCollisionShape* shape = BodyShape(*e, solids);
    const float mass = e->dynamic ? rb._mass : 0.0f;
    btVector3 inertia(0, 0, 0);
    if (e->dynamic) {
        if (e->colliders.empty())
            inertia = btVector3(1, 1, 1) * (0.1f * mass);
        else
            shape->calculateLocalInertia(mass, inertia);
    }
    btRigidBody::btRigidBodyConstructionInfo info(mass, nullptr, shape, inertia);
    e->bt = std::make_unique<btRigidBody>(info);
    btRigidBody& bt = *e->bt;
    if (!e->colliders.empty())
        ApplyMaterial(*e, *e->colliders.front());
    if (e->dynamic) {
        ApplyBodyProperties(*e);
        bt.setLinearVelocity(ToBullet(rb._velocity));
        bt.setAngularVelocity(ToBullet(rb._angularVelocity));
        bt.setSleepingThresholds(SleepLinear, SleepAngular);
    } else {
        bt.setCollisionFlags(bt.getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
    }
    rb._handle = e.get();
    rb._world = &owner;
    auto& bodies = owner._bodies;
    bodies.insert(std::upper_bound(bodies.begin(), bodies.end(), &rb,
                                   [](const Rigidbody* a, const Rigidbody* b) {
                                       return a->GetInstanceId() < b->GetInstanceId();
                                   }),
                  &rb);
    PhysicsEntry* raw = e.get();
    Insert(std::move(e), btTransform(ToBullet(raw->rotation), ToBullet(raw->position)));
    if (raw->dynamic && !rb._useGravity)
        bt.setGravity(btVector3(0, 0, 0));
    if (!raw->dynamic)
        // After adding: the world puts mass-less bodies to sleep as it adds them.
        bt.setActivationState(DISABLE_DEACTIVATION);
}

// A body's shape from its solid colliders: the one shape, a compound of several (or of one off centre), or
// an empty shape; the colliders that gave one are listed on the entry.
btCollisionShape* PhysicsWorld::Impl::BodyShape(PhysicsEntry& e, const std::vector<Collider*>& solids) {
    std::vector<std::pair<Collider*, btCollisionShape*>> shapes;
    std::vector<Vector3> offsets;
    for (Collider* c : solids) {
        Vector3 offset;
        if (btCollisionShape* s = MakeShape(e, *c, e.scale, e.dynamic, offset)) {
            shapes.emplace_back(c, s);
            offsets.push_back(offset);
        } else {
            shapeless.emplace_back(Ref<Collider>(c), KeyOf(*c));
        }
    }
    btCollisionShape* shape = nullptr;
    if (shapes.empty()) {
        e.shape = std::make_unique<btEmptyShape>();
        shape = e.shape.get();
    } else if (shapes.size() == 1 && SameBits(offsets[0], Vector3::zero())) {
        shape = shapes[0].second;
    } else {
        auto compound = std::make_unique<btCompoundShape>(false, static_cast<int>(shapes.size()));
        for (size_t i = 0; i < shapes.size(); ++i)
            compound->addChildShape(btTransform(btQuaternion::getIdentity(), ToBullet(offsets[i])),
                                    shapes[i].second);
        e.compound = true;
        e.shape = std::move(compound);
        shape = e.shape.get();
    }
    for (auto& [c, s] : shapes) {
        e.colliders.push_back(c);
        e.keys.push_back(KeyOf(*c));
    }
    return shape;
}

// Mass, damping and gravity of a moving body, from its Rigidbody.
void PhysicsWorld::Impl::ApplyBodyProperties(PhysicsEntry& e) {
    Rigidbody& rb = *e.body;
    btRigidBody& bt = *e.bt;
    btVector3 inertia(0, 0, 0);
    if (e.colliders.empty())
        inertia = btVector3(1, 1, 1) * (0.1f * rb._mass);
    else
        bt.getCollisionShape()->calculateLocalInertia(rb._mass, inertia);
    bt.setMassProps(rb._mass, inertia);
    bt.updateInertiaTensor();
    // Bullet scales velocity by (1 - d)^dt; d = 1 - e^-drag gives dv/dt = -drag·v.
    bt.setDamping(1.0f - std::exp(-rb._drag), 1.0f - std::exp(-rb._angularDrag));
    int flags = bt.getFlags();
    if (rb._useGravity) {
        bt.setFlags(flags & ~BT_DISABLE_WORLD_GRAVITY);
        bt.setGravity(world.getGravity());
    } else {
        bt.setFlags(flags | BT_DISABLE_WORLD_GRAVITY);
        bt.setGravity(btVector3(0, 0, 0));
    }
    ApplyCollisionDetection(bt, rb._collisionDetectionMode);
    bt.activate(true);
}

void PhysicsWorld::Impl::Remove(PhysicsEntry* e) {
    if (e->kind == PhysicsEntry::Kind::Body && e->body) {
        Rigidbody& rb = *e->body;
        if (e->dynamic) {
            rb._velocity = FromBullet(e->bt->getLinearVelocity());
            rb._angularVelocity = FromBullet(e->bt->getAngularVelocity());
        }
        rb._handle = nullptr;
        rb._world = nullptr;
        std::erase(owner._bodies, &rb);
    }
    for (Collider* c : e->colliders) {
        auto it = byCollider.find(c);
        if (it != byCollider.end() && it->second == e) {
            byCollider.erase(it);
            c->_world = nullptr;
        }
    }
    world.removeRigidBody(e->bt.get());
    world.stoppingTriggers -= e->stopsContinuous ? 1 : 0;
    auto it = std::find_if(entries.begin(), entries.end(), [e](auto& p) { return p.get() == e; });
    entries.erase(it);
}

std::vector<PhysicsEntry*> PhysicsWorld::Impl::EntriesOf(const SceneObject& object) const {
    std::vector<PhysicsEntry*> out;
    for (auto& e : entries)
        if (e->object == &object)
            out.push_back(e.get());
    return out;
}

void PhysicsWorld::Impl::Rebuild(SceneObject& object) {
    for (PhysicsEntry* e : EntriesOf(object))
        Remove(e);
    std::erase_if(shapeless,
                  [&](const auto& s) { return !s.first || &s.first->sceneObject() == &object; });
    if (!object.activeInHierarchy())
        return;
    Rigidbody* rb = object.GetComponent<Rigidbody>();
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

// Brings Bullet in line with the scene. dt > 0: kinematic bodies get the velocity of their move.
void PhysicsWorld::Impl::Sync(float dt) {
    std::vector<Ref<SceneObject>> rebuild = std::exchange(dirty, {});
    for (auto& [collider, key] : shapeless)
        if (Collider* c = collider.Get(); c && c->_takesPart && !(KeyOf(*c) == key))
            rebuild.emplace_back(&c->sceneObject());
    parentPoses.Clear();
    for (auto& entry : entries) {
        PhysicsEntry& e = *entry;
        Transform& t = e.object->transform();
        const Vector3 scale = parentPoses.Scale(t);
        bool changed = !SameBits(scale, e.scale) || e.layer != e.object->layer();
        for (size_t i = 0; !changed && i < e.colliders.size(); ++i)
            changed = !(KeyOf(*e.colliders[i]) == e.keys[i]);
        if (changed) {
            rebuild.emplace_back(e.object);
            continue;
        }
        const Vector3 position = parentPoses.Position(t);
        const Quaternion rotation = parentPoses.Rotation(t);
        const bool moved = !SameBits(position, e.position) || !SameBits(rotation, e.rotation);
        e.sweeping = false;
        if (!moved)
            continue;
        if (e.kind == PhysicsEntry::Kind::Body && !e.dynamic && dt > 0) {
            // Moved over the sub-steps, so that Bullet gives it the velocity of the move.
            e.sweeping = true;
            e.fromPosition = e.position;
            e.fromRotation = e.rotation;
        } else if (e.kind == PhysicsEntry::Kind::Body) {
            btTransform pose(ToBullet(rotation), ToBullet(position));
            e.bt->setWorldTransform(pose);
            e.bt->setInterpolationWorldTransform(pose);
            e.bt->activate(true);
        } else {
            e.bt->setWorldTransform(ColliderPose(position, rotation, e.offset));
        }
        world.updateSingleAabb(e.bt.get());
        e.position = position;
        e.rotation = rotation;
    }
    std::vector<SceneObject*> done;
    for (auto& ref : rebuild)
        if (SceneObject* o = ref.Get(); o && std::find(done.begin(), done.end(), o) == done.end()) {
            done.push_back(o);
            Rebuild(*o);
        }
}

// A body whose pose or velocity is no longer finite (a shape of 1e38 m overflows the solver) would spread
// NaN to its transform and to whatever touches it: it goes back to its pose before the step, still, and
// is returned, to be stopped once the step is done. One error per body.
std::vector<Ref<Rigidbody>> PhysicsWorld::Impl::RefuseNonFinite() {
    std::vector<Ref<Rigidbody>> refused;
    for (auto& entry : entries) {
        PhysicsEntry& e = *entry;
        if (e.kind != PhysicsEntry::Kind::Body || !e.dynamic || Finite(*e.bt))
            continue;
        Log::Error("Physics: '{0}' reached a position or velocity that is not finite; it is stopped where "
                   "it was before the step (made kinematic). Check its collider's size and scale.",
                   e.object->Path());
        const btTransform pose(ToBullet(e.rotation), ToBullet(e.position));
        e.bt->setWorldTransform(pose);
        e.bt->setInterpolationWorldTransform(pose);
        e.bt->setLinearVelocity(btVector3(0, 0, 0));
        e.bt->setAngularVelocity(btVector3(0, 0, 0));
        refused.emplace_back(e.body);
    }
    return refused;
}

bool PhysicsWorld::Impl::Finite(const btRigidBody& bt) {
    const btTransform& t = bt.getWorldTransform();
    const btQuaternion q = t.getRotation();
    const btVector3 values[] = {t.getOrigin(), bt.getLinearVelocity(), bt.getAngularVelocity(),
                                btVector3(q.x(), q.y(), q.z()), btVector3(q.w(), 0, 0)};
    for (const btVector3& v : values)
        if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z()))
            return false;
    return true;
}

void PhysicsWorld::Impl::WriteBack() {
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

} // namespace Engine
