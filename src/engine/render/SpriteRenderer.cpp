/*
 * Gives a sprite's world box from a unit square without depth, and registers its colour beside the
 * base class's materials.
 */
#include "engine/render/SpriteRenderer.h"

#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

Bounds SpriteRenderer::bounds() const {
    return ToWorld(Bounds(Vector3::zero(), Vector3(1, 1, 0)));
}

void SpriteRenderer::Describe(TypeBuilder<SpriteRenderer>& t) {
    t.Name("Engine.SpriteRenderer");
    Renderer::Describe(t);
    t.Field("color", &SpriteRenderer::color);
}

} // namespace Engine
