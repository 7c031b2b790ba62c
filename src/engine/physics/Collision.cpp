/*
 * Resolves the other side's object and transform through `collider`, which must therefore be set.
 */
#include "engine/physics/Collision.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/physics/Collider.h"

namespace Engine {

SceneObject& Collision::sceneObject() const {
    return collider->sceneObject();
}

Transform& Collision::transform() const {
    return collider->transform();
}

} // namespace Engine
