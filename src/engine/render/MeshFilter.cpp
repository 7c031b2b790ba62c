/*
 * Registers the filter's mesh reference as its one described field.
 */
#include "engine/render/MeshFilter.h"

#include "engine/core/FieldCodec.h"

namespace Engine {

void MeshFilter::Describe(TypeBuilder<MeshFilter>& t) {
    t.Name("Engine.MeshFilter");
    t.Field("sharedMesh", &MeshFilter::sharedMesh);
}

} // namespace Engine
