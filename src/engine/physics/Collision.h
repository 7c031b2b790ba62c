#pragma once

#include "engine/math/Vector3.h"
#include "engine/physics/ContactPoint.h"

#include <vector>

namespace Engine {

class Collider;
class Rigidbody;
class SceneObject;
class Transform;

// What OnCollisionEnter receives: the other side of a contact that began in this physics step.
// relativeVelocity = the other body's velocity minus this body's velocity (static sides count as still),
// both taken just before the sub-step in which the contact began; for a ball hitting a static cushion the
// cushion's callback gets the ball's velocity toward it, the ball's callback the opposite. Contact normals
// point from the other collider toward this one (ContactPoint). Pointers are valid during the callback.
class Collision {
public:
    Collider* collider = nullptr;   // the other collider
    Rigidbody* rigidbody = nullptr; // the other collider's body, or null for a static collider
    Vector3 relativeVelocity;
    std::vector<ContactPoint> contacts;

    int contactCount() const { return static_cast<int>(contacts.size()); }
    const ContactPoint& GetContact(int index) const { return contacts.at(static_cast<size_t>(index)); }
    SceneObject& sceneObject() const;
    Transform& transform() const;
};

} // namespace Engine
