/*
 * Clamps a fill amount set through code and describes the image's fields, with the names of its
 * fill methods, to the type registry.
 */
#include "engine/ui/Image.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/math/Mathf.h"

namespace Engine {

void Image::SetFillAmount(float amount) {
    // A direct write to the public field passes by this clamp, so readers of fillAmount clamp
    // again. Here 1.3 becomes 1 and -0.2 becomes 0.
    fillAmount = Mathf::Clamp01(amount);
}

void Image::Describe(TypeBuilder<Image>& t) {
    TypeRegistry::RegisterEnum<FillMethod>({{"Horizontal", FillMethod::Horizontal},
                                            {"Vertical", FillMethod::Vertical},
                                            {"Radial90", FillMethod::Radial90},
                                            {"Radial180", FillMethod::Radial180},
                                            {"Radial360", FillMethod::Radial360}});
    t.Name("Engine.Image");
    t.Field("color", &Image::color);
    t.Field("filled", &Image::filled);
    t.Field("fillMethod", &Image::fillMethod);
    t.Field("fillAmount", &Image::fillAmount, Range(0, 1));
    t.Field("fillOrigin", &Image::fillOrigin, Range(0, 3));
    t.Field("fillClockwise", &Image::fillClockwise);
}

} // namespace Engine
