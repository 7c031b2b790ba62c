#pragma once

// Internal to the physics world: what it holds for one Bullet object. Not for use outside src/engine/physics.

#include "engine/math/Quaternion.h"
#include "engine/physics/CollisionDetectionMode.h"
#include "engine/math/Vector3.h"

#include <btBulletDynamicsCommon.h>

#include <BulletCollision/CollisionDispatch/btInternalEdgeUtility.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Engine {

class Collider;
class Rigidbody;
class SceneObject;

inline btVector3 ToBullet(const Vector3& v) {
    return btVector3(v.x, v.y, v.z);
}
inline btQuaternion ToBullet(const Quaternion& q) {
    return btQuaternion(q.x, q.y, q.z, q.w);
}
inline Vector3 FromBullet(const btVector3& v) {
    return Vector3(v.x(), v.y(), v.z());
}
inline Quaternion FromBullet(const btQuaternion& q) {
    return Quaternion(q.x(), q.y(), q.z(), q.w());
}

// The parameters of one collider that its Bullet shape was built from; a change means a rebuild.
struct ShapeKey {
    int type = 0; // 1 box, 2 sphere, 3 mesh
    float params[7] = {};
    const void* mesh = nullptr;
    bool convex = false;
    bool trigger = false;
    bool stops = false;
    float material[3] = {};

    bool operator==(const ShapeKey&) const = default;
};

// One Bullet object: a static collider, a trigger volume, or a body with its solid colliders.
struct PhysicsEntry {
    enum class Kind { Static, Trigger, Body };

    Kind kind = Kind::Static;
    SceneObject* object = nullptr;
    // Body: the body. Static and Trigger: the body on the same object (the volume follows it), or null.
    Rigidbody* body = nullptr;
    bool dynamic = false; // a body that is not kinematic
    bool stopsContinuous = false; // Trigger: Continuous bodies stop at it (Collider::stopsContinuousBodies)
    // Body: its solid colliders, one per compound child when `compound`; otherwise exactly one.
    std::vector<Collider*> colliders;
    std::vector<ShapeKey> keys;
    bool compound = false;
    int layer = 0;
    // The material's rolling friction (Bullet's own is kept at 0: the world applies it).
    float rollingFriction = 0;
    // Static and Trigger: the shape's offset from the object's origin in the object's rotated frame.
    Vector3 offset{};

    // Declared so that they die in the safe order: the object, then its shapes, then their triangle data.
    std::vector<std::unique_ptr<btTriangleMesh>> meshes;
    std::vector<std::unique_ptr<btTriangleInfoMap>> edgeInfo;
    std::vector<std::unique_ptr<btCollisionShape>> children;
    std::unique_ptr<btCollisionShape> shape;
    std::unique_ptr<btRigidBody> bt;

    // The transform's world pose when the world last read or wrote it.
    Vector3 position{};
    Quaternion rotation{};
    Vector3 scale{1, 1, 1};
    // A kinematic body's move over the current step: from this pose to `position`/`rotation`.
    bool sweeping = false;
    Vector3 fromPosition{};
    Quaternion fromRotation{};
    // Velocities just before the current sub-step (static: zero).
    Vector3 preVelocity{};

    Collider* ColliderAt(int childIndex) const {
        if (compound && childIndex >= 0 && childIndex < static_cast<int>(colliders.size()))
            return colliders[static_cast<size_t>(childIndex)];
        return colliders.empty() ? nullptr : colliders.front();
    }
};

// Sets up Bullet's motion clamping for a Continuous body (see CollisionDetectionMode), or turns it off.
void ApplyCollisionDetection(btRigidBody& body, CollisionDetectionMode mode);

inline PhysicsEntry* EntryOf(const btCollisionObject* object) {
    return object ? static_cast<PhysicsEntry*>(object->getUserPointer()) : nullptr;
}

} // namespace Engine
