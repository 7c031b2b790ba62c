#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Vector3.h"

namespace Engine {

// The box of a room anchor: `width`, `height` and `depth` along the anchor's local x, y and z (metres),
// centred at `offset` in the anchor's space. The switches work as Plane's: while on, every frame the
// anchor's direct children get the local scale (width, height, depth) and are moved to the box's centre.
class Volume : public Behaviour {
public:
    float width = 0;
    float height = 0;
    float depth = 0;
    Vector3 offset{};
    bool scaleChildren = true;
    bool offsetChildren = true;

    Vector3 dimensions() const { return {width, height, depth}; }
    void OnUpdate() override;

    static void Describe(TypeBuilder<Volume>& t);
};

} // namespace Engine
