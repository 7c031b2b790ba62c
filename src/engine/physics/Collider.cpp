/*
 * Ties a collider's participation to the physics world: enabling and disabling flip one flag and
 * then have the world rebuild the whole object, while the pointer helpers go through the pointer
 * input of the object's runtime.
 */
#include "engine/physics/Collider.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PointerInput.h"
#include "engine/physics/Rigidbody.h"

namespace Engine {

Rigidbody* Collider::attachedRigidbody() const {
    return GetComponent<Rigidbody>();
}

void Collider::PressPointer() {
    PointerInput::Install(sceneObject().scene().runtime()).PressOn(sceneObject());
}

void Collider::ReleasePointer() {
    PointerInput::Install(sceneObject().scene().runtime()).ReleaseOn(sceneObject());
}

void Collider::OnEnable() {
    // Set before Refresh, because the world's rebuild skips colliders whose flag is false.
    _takesPart = true;
    if (PhysicsWorld* world = PhysicsWorld::Of(sceneObject().scene().runtime()))
        world->Refresh(sceneObject());
}

void Collider::OnDisable() {
    _takesPart = false;
    if (PhysicsWorld* world = PhysicsWorld::Of(sceneObject().scene().runtime()))
        world->Refresh(sceneObject());
}

Collider::~Collider() {
    // Normally OnDisable has taken the collider out already; this covers objects torn down without it.
    if (_world)
        _world->Forget(*this);
}

} // namespace Engine
