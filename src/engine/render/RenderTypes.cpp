#include "engine/render/RenderTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "engine/render/MeshRenderer.h"
#include "engine/render/Renderer.h"
#include "engine/render/SpriteRenderer.h"

namespace Engine {

void RegisterRenderTypes() {
    TypeRegistry::Register<Mesh>();
    TypeRegistry::Register<Material>();
    TypeRegistry::Register<MeshFilter>();
    TypeRegistry::Register<Renderer>();
    TypeRegistry::Register<MeshRenderer>();
    TypeRegistry::Register<SpriteRenderer>();
    TypeRegistry::Register<LineRenderer>();
}

// Types without a .cpp of their own describe themselves here, where the field codecs are compiled anyway.
void MeshFilter::Describe(TypeBuilder<MeshFilter>& t) {
    t.Name("Engine.MeshFilter");
    t.Field("sharedMesh", &MeshFilter::sharedMesh);
}

} // namespace Engine
