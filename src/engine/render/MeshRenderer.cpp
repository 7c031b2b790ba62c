/*
 * Takes its world bounds from the mesh in the MeshFilter beside it and adds no described fields to
 * those of Renderer.
 */
#include "engine/render/MeshRenderer.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/render/MeshFilter.h"

namespace Engine {

Bounds MeshRenderer::bounds() const {
    auto* filter = GetComponent<MeshFilter>();
    // Without a mesh the box has no size.
    if (!filter || !filter->sharedMesh)
        return Bounds(transform().position(), Vector3::zero());
    return ToWorld(filter->sharedMesh->bounds());
}

void MeshRenderer::Describe(TypeBuilder<MeshRenderer>& t) {
    t.Name("Engine.MeshRenderer");
    Renderer::Describe(t);
}

} // namespace Engine
