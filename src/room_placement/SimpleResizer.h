#pragma once

#include "room_placement/SimpleResizable.h"

#include "engine/core/files/Template.h"
#include "engine/math/Vector3.h"
#include "engine/render/Mesh.h"

#include <memory>

namespace Engine {
class SceneObject;
}

namespace FurnitureSpawner {

// Makes resized copies of SimpleResizable templates. Stateless; main thread only.
class SimpleResizer {
public:
    // A copy of `sourcePrefab` (a template whose root carries a SimpleResizable) re-shaped to `newSize`
    // (metres, the template's local axes), under `parent` with the template's pivot at the parent's origin.
    // The copy keeps no SimpleResizable, so it never re-shapes again. False when the copy could not be resized
    // (the error is logged): it then stays unresized where it was made, at the world origin.
    bool CreateResizedObject(Engine::Vector3 newSize, Engine::SceneObject& parent,
                             const Engine::Template& sourcePrefab);

    // A new mesh: a copy of resizable.OriginalMesh() with its vertices remapped to `newSize`. With `pivot`
    // false the pivot ends at the mesh origin; with it true the pivot stays where it was. The copy keeps the
    // original's bounds; callers recompute them. An axis on which the mesh is flat (default size 0) keeps its
    // coordinates (shifted by the pivot only) and is reported once per object.
    static std::shared_ptr<Engine::Mesh> ProcessVertices(SimpleResizable& resizable, Engine::Vector3 newSize,
                                                         bool pivot = false);

private:
    static float CalculateNewVertexPosition(SimpleResizable::Method resizeMethod, float currentPosition,
                                            float currentSize, float newSize, float padding, float paddingMax,
                                            float pivot);
};

} // namespace FurnitureSpawner
