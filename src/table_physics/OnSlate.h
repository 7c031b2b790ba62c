#pragma once

#include "engine/core/objects/Ref.h"

namespace Engine {
class Collider;
class Rigidbody;
class Scene;
} // namespace Engine

// Whether a ball lies on the table's slate (the collider of the object tagged "TableSlate"): its lowest
// point within a fifth of its height of the slate's top, and its centre over the slate. The rolling
// adjustments act only then: in the air a ball's velocity is mostly its fall, and turning that into a
// sideways force sent a falling ball off at 1000 m/s. A scene without a slate has every ball on it.
class OnSlate {
public:
    bool Holds(Engine::Scene& scene, const Engine::Rigidbody& ball);

private:
    Engine::Ref<Engine::Collider> _slate;
};
