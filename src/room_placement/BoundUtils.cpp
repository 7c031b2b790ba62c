/*
 * Merges the world boxes of an object's renderers, or of its colliders, into one box through a
 * shared template.
 */
#include "room_placement/BoundUtils.h"

#include "engine/core/objects/SceneObject.h"

namespace Utils {

namespace {
template <class T> Engine::Bounds Combined(const Engine::SceneObject& obj) {
    // The starting point widens the result: a single element from x = 2 to x = 3 gives a box from
    // 0 to 3.
    Engine::Bounds box(Engine::Vector3::zero(), Engine::Vector3::zero());
    for (T* element : obj.GetComponentsInChildren<T>(false))
        if (element->enabled())
            box.Encapsulate(element->bounds());
    return box;
}
} // namespace

Engine::Bounds BoundUtils::GetObjectAndChildrenRendererBounds(const Engine::SceneObject& obj) {
    return Combined<Engine::Renderer>(obj);
}

Engine::Bounds BoundUtils::GetObjectAndChildrenColliderBounds(const Engine::SceneObject& obj) {
    return Combined<Engine::Collider>(obj);
}

} // namespace Utils
