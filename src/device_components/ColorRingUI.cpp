#include "device_components/ColorRingUI.h"

#include "engine/core/Errors.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneLoader.h"
#include "engine/math/Quaternion.h"

#include <fmt/format.h>

#include <algorithm>

namespace Nubix::Example {

void ColorRingUI::SetNumberOfSegments(int num) {
    num = std::max(num, 0);
    if (num == numSegments)
        return;
    while (static_cast<int>(segments.size()) < num) {
        if (!segmentPrefab)
            throw Engine::NullValueError(fmt::format(
                "ColorRingUI on '{0}': segmentPrefab is not set; give it a segment template with an "
                "Engine.Image on its root",
                sceneObject().Path()));
        Engine::SceneObject& copy = Engine::Instantiate(*segmentPrefab, &sceneObject());
        auto* image = copy.GetComponent<Engine::Image>();
        if (!image) {
            Engine::Destroy(copy);
            throw Engine::MissingComponentError(fmt::format(
                "ColorRingUI on '{0}': segmentPrefab {1} has no Engine.Image on its root; add one",
                sceneObject().Path(), segmentPrefab->displayName()));
        }
        segments.emplace_back(image);
        segmentColors.push_back(Engine::Color::black());
    }
    while (static_cast<int>(segments.size()) > num) {
        if (auto* image = segments.back().Get())
            Engine::Destroy(image->sceneObject());
        segments.pop_back();
        segmentColors.pop_back();
    }
    numSegments = num;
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
