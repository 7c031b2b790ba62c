#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace Engine {
class Collider;
}

// A trigger volume (the trigger collider on its object) inside which colliders stop colliding with the room
// model's collider, the first collider of the object tagged "SceneAnchor": balls on the virtual table pass
// through the real table's surface. They collide with it again once they leave.
class SceneCollisionIgnoreZone : public Engine::Behaviour {
public:
    void OnUpdate() override;
    void OnTriggerEnter(Engine::Collider& other) override;
    void OnTriggerStay(Engine::Collider& other) override;
    void OnTriggerExit(Engine::Collider& other) override;

    Engine::Collider* sceneCollider() const { return _sceneCollider.Get(); }

    static void Describe(Engine::TypeBuilder<SceneCollisionIgnoreZone>& t);

private:
    void Ignore(Engine::Collider& other, bool ignore);

    Engine::Ref<Engine::Collider> _sceneCollider;
};
