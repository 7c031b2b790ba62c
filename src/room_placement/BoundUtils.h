#pragma once

#include "engine/math/Bounds.h"
#include "engine/physics/Collider.h"
#include "engine/render/Renderer.h"

#include <type_traits>

namespace Engine {
class SceneObject;
}

namespace Utils {

// World boxes around an object and its descendants.
class BoundUtils {
public:
    // The box around the world boxes of every active T (Engine::Renderer or Engine::Collider) on `obj` and
    // below, in hierarchy order. It grows from an empty box at the world origin, so the origin is always
    // inside; with no elements it is that empty box.
    template <class T>
    static Engine::Bounds GetObjectAndChildrenComponentBounds(const Engine::SceneObject& obj) {
        if constexpr (std::is_base_of_v<Engine::Renderer, T>)
            return GetObjectAndChildrenRendererBounds(obj);
        else {
            static_assert(std::is_base_of_v<Engine::Collider, T>, "bounds of renderers or colliders");
            return GetObjectAndChildrenColliderBounds(obj);
        }
    }

private:
    static Engine::Bounds GetObjectAndChildrenRendererBounds(const Engine::SceneObject& obj);
    static Engine::Bounds GetObjectAndChildrenColliderBounds(const Engine::SceneObject& obj);
};

} // namespace Utils
