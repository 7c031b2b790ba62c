/*
 * Compares the bounding boxes of ball and slate. The slate's collider is looked up by tag on the
 * first call and kept; until one is found, each call searches again.
 */
#include "table_physics/OnSlate.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Rigidbody.h"

#include <cmath>

bool OnSlate::Holds(Engine::Scene& scene, const Engine::Rigidbody& ball) {
    if (!_slate) {
        Engine::SceneObject* slate = scene.FindWithTag("TableSlate");
        _slate = slate ? slate->GetComponent<Engine::Collider>() : nullptr;
        if (!_slate)
            return true;
    }
    const Engine::Collider* shape = ball.sceneObject().GetComponent<Engine::Collider>();
    if (!shape)
        return true;
    const Engine::Bounds ballBounds = shape->bounds();
    const Engine::Bounds slate = _slate->bounds();
    const Engine::Vector3 c = ballBounds.center;
    const float gap = ballBounds.min().y - slate.max().y;
    // A ball 0.06 high may have a gap of up to 0.012 either way, so one sunk slightly into the
    // slate still counts.
    return std::fabs(gap) <= 0.2f * ballBounds.size().y && c.x >= slate.min().x && c.x <= slate.max().x &&
           c.z >= slate.min().z && c.z <= slate.max().z;
}
