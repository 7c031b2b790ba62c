#pragma once

#include "engine/core/objects/Component.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/render/Mesh.h"

#include <memory>

namespace Engine {

// Holds the mesh that the object's MeshRenderer draws.
class MeshFilter : public Component {
public:
    std::shared_ptr<Mesh> sharedMesh;

    static void Describe(TypeBuilder<MeshFilter>& t);
};

} // namespace Engine
