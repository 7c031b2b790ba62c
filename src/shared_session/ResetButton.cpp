/*
 * Passes a reset request on to the tagged GameManager. It is looked up on each call and not kept,
 * and a missing object and a missing component end in the same error.
 */
#include "shared_session/ResetButton.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Errors.h"
#include "shared_session/GameManager.h"

void ResetButton::Describe(Engine::TypeBuilder<ResetButton>& t) {
    t.Name("ResetButton");
    t.Method("Reset", &ResetButton::Reset);
}

void ResetButton::Reset() {
    Engine::SceneObject* object = sceneObject().scene().FindWithTag("GameManager");
    GameManager* manager = object ? object->GetComponent<GameManager>() : nullptr;
    if (!manager)
        throw Engine::NullValueError("GameManager not found");
    manager->Reset();
}
