#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

namespace Engine {

// A UI image in its object's rectangle, tinted by `color`. Filled images show only `fillAmount` of it:
// a radial fill sweeps from `fillOrigin` (for Radial360: 0 bottom, 1 right, 2 top, 3 left), clockwise unless
// `fillClockwise` is false. Data only; the viewer draws it.
class Image : public Behaviour {
public:
    enum class FillMethod { Horizontal, Vertical, Radial90, Radial180, Radial360 };

    Color color = Color::white();
    bool filled = false;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1.0f; // 0..1
    int fillOrigin = 0;
    bool fillClockwise = true;

    // Clamped into 0..1.
    void SetFillAmount(float amount);

    static void Describe(TypeBuilder<Image>& t);
};

} // namespace Engine
