#pragma once

#include "engine/render/Renderer.h"

namespace Engine {

// Draws the mesh of the MeshFilter on the same object, one material per sub-mesh.
class MeshRenderer : public Renderer {
public:
    // The mesh's local bounds carried into world space (the box around the eight moved corners); a zero box
    // at the object's position when there is no mesh.
    Bounds bounds() const override;

    static void Describe(TypeBuilder<MeshRenderer>& t);
};

} // namespace Engine
