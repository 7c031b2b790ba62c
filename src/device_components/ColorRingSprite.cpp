#include "device_components/ColorRingSprite.h"

#include "engine/core/Errors.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneLoader.h"
#include "engine/math/Mathf.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Nubix::Example {

void ColorRingSprite::SetNumberOfSegments(int num) {
    num = std::max(num, 0);
    if (num == numSegments)
        return;
    while (static_cast<int>(segments.size()) < num) {
        if (!segmentPrefab)
            throw Engine::NullValueError(fmt::format(
                "ColorRingSprite on '{0}': segmentPrefab is not set; give it a segment template with an "
                "Engine.SpriteRenderer on its root",
                sceneObject().Path()));
        Engine::SceneObject& copy = Engine::Instantiate(*segmentPrefab, &sceneObject());
        auto* sprite = copy.GetComponent<Engine::SpriteRenderer>();
        if (!sprite) {
            Engine::Destroy(copy);
            throw Engine::MissingComponentError(
                fmt::format("ColorRingSprite on '{0}': segmentPrefab {1} has no Engine.SpriteRenderer on its "
                            "root; add one",
                            sceneObject().Path(), segmentPrefab->displayName()));
        }
        segments.emplace_back(sprite);
        segmentColors.push_back(Engine::Color::black());
    }
    // Surplus segments leave with their objects.
    while (static_cast<int>(segments.size()) > num) {
        if (auto* sprite = segments.back().Get())
            Engine::Destroy(sprite->sceneObject());
        segments.pop_back();
        segmentColors.pop_back();
    }
    numSegments = num;
    if (num <= 0)
        return;
    const float radius = 0.5f - ledSize * 0.5f;
    for (int i = 0; i < num; ++i) {
        auto* sprite = segments[static_cast<size_t>(i)].Get();
        if (!sprite)
            continue;
        const float angle = -(2.0f * Engine::Mathf::PI / static_cast<float>(num)) * static_cast<float>(i) -
                            Engine::Mathf::PI / 2;
        Engine::Transform& t = sprite->transform();
        t.SetLocalPosition({radius * std::cos(angle), radius * std::sin(angle), -0.1f});
        t.SetLocalScale({ledSize, ledSize, ledSize});
    }
}

void ColorRingSprite::SetSegmentColorInternal(int segment, Engine::Color color) {
    if (auto* sprite = segments[static_cast<size_t>(segment)].Get())
        sprite->color = color;
}

void ColorRingSprite::Describe(Engine::TypeBuilder<ColorRingSprite>& t) {
    ColorRingBase::Describe(t);
    t.Name("Nubix.Example.ColorRingSprite");
    t.Field("segmentPrefab", &ColorRingSprite::segmentPrefab);
    t.Field("ledSize", &ColorRingSprite::ledSize, Engine::AtLeast(0));
}

} // namespace Nubix::Example
