/*
 * Mirrors the ring with one radially filled image per segment. A change of count resizes the list
 * through the base class and then gives the images their new fill and turn; colours reach them
 * later, already scaled.
 */
#include "device_components/ColorRingUI.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/files/Template.h"
#include "engine/math/Quaternion.h"
#include "engine/ui/Image.h"

#include <fmt/format.h>

#include <algorithm>

namespace Nubix::Example {

void ColorRingUI::SetNumberOfSegments(int num) {
    num = std::max(num, 0);
    if (num == numSegments)
        return;
    ResizeSegments(segments, segmentPrefab, num, "ColorRingUI", "Engine.Image");
    // Both share and turn depend on num, so the surviving copies are set again too. With 12
    // segments each fills 1/12, and segment 3 is turned by 90 degrees. With 0 the loop does not
    // run, so nothing divides by zero.
    for (int i = 0; i < num; ++i) {
        auto* image = segments[static_cast<size_t>(i)].Get();
        if (!image)
            continue;
        image->SetFillAmount(1.0f / static_cast<float>(num));
        image->transform().SetLocalRotation(Engine::Quaternion::AngleAxis(
            360.0f / static_cast<float>(num) * static_cast<float>(i), {0, 0, -1}));
    }
}

void ColorRingUI::SetSegmentColorInternal(int segment, Engine::Color color) {
    if (auto* image = segments[static_cast<size_t>(segment)].Get())
        image->color = color;
}

void ColorRingUI::Describe(Engine::TypeBuilder<ColorRingUI>& t) {
    ColorRingBase::Describe(t);
    t.Name("Nubix.Example.ColorRingUI");
    t.Field("segmentPrefab", &ColorRingUI::segmentPrefab);
}

} // namespace Nubix::Example
