#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Vector2.h"

namespace Engine {

// The rectangle of a room anchor: `width` along the anchor's local x, `height` along its local y (metres),
// centred at `offset` in the anchor's x-y plane; its normal is the anchor's forward (+z) axis.
// While `scaleChildren` is on, every frame the anchor's direct children get the local scale
// (width, height, 1); while `offsetChildren` is on, they are moved to the rectangle's centre. Code that
// sizes its own children switches both off.
class Plane : public Behaviour {
public:
    float width = 0;
    float height = 0;
    Vector2 offset{};
    bool scaleChildren = true;
    bool offsetChildren = true;

    Vector2 dimensions() const { return {width, height}; }
    void OnUpdate() override;

    static void Describe(TypeBuilder<Plane>& t);
};

} // namespace Engine
