/*
 * Keeps a cached reference to the room's collider and switches its collision pair with colliders
 * that enter, stay in or leave the trigger. The frame update fills the cache, and the trigger
 * callbacks all go through Ignore, which does nothing until then.
 */
#include "room_placement/SceneCollisionIgnoreZone.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"

void SceneCollisionIgnoreZone::Describe(Engine::TypeBuilder<SceneCollisionIgnoreZone>& t) {
    t.Name("SceneCollisionIgnoreZone");
}

void SceneCollisionIgnoreZone::OnUpdate() {
    if (_sceneCollider)
        return;
    if (Engine::SceneObject* room = sceneObject().scene().FindWithTag("SceneAnchor"))
        _sceneCollider = room->GetComponent<Engine::Collider>();
}

void SceneCollisionIgnoreZone::Ignore(Engine::Collider& other, bool ignore) {
    // The room collider may reach into the zone itself; a pair of one collider means nothing.
    if (!_sceneCollider || &other == _sceneCollider.Get())
        return;
    if (Engine::PhysicsWorld* world = Engine::PhysicsWorld::Of(runtime()))
        world->IgnoreCollision(other, *_sceneCollider, ignore);
}

void SceneCollisionIgnoreZone::OnTriggerEnter(Engine::Collider& other) {
    Ignore(other, true);
}

// Repeats the request made on entry: a collider that was already inside before the room collider
// was found is picked up here.
void SceneCollisionIgnoreZone::OnTriggerStay(Engine::Collider& other) {
    Ignore(other, true);
}

void SceneCollisionIgnoreZone::OnTriggerExit(Engine::Collider& other) {
    Ignore(other, false);
}
