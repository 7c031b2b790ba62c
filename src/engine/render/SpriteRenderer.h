#pragma once

#include "engine/render/Renderer.h"
#include "engine/math/Color.h"

namespace Engine {

// A flat quad of one unit in the object's x-y plane, centred on it, tinted by `color`.
class SpriteRenderer : public Renderer {
public:
    Color color = Color::white();

    Bounds bounds() const override;

    static void Describe(TypeBuilder<SpriteRenderer>& t);
};

} // namespace Engine
