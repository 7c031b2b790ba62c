/*
 * Mirrors the ring with one sprite per segment. SetNumberOfSegments has the base class make or
 * destroy the copies, then places the sprites on the circle; after that, colours arrive already
 * scaled through SetSegmentColorInternal and only tint them.
 */
#include "device_components/ColorRingSprite.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/files/Template.h"
#include "engine/math/Mathf.h"
#include "engine/render/SpriteRenderer.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Nubix::Example {

void ColorRingSprite::SetNumberOfSegments(int num) {
    num = std::max(num, 0);
    if (num == numSegments)
        return;
    ResizeSegments(segments, segmentPrefab, num, "ColorRingSprite", "Engine.SpriteRenderer");
    if (num <= 0)
        return;
    // With the default ledSize of 0.4 the radius is 0.3, so a segment one unit wide before scaling
    // reaches exactly 0.5 from the centre.
    const float radius = 0.5f - ledSize * 0.5f;
    for (int i = 0; i < num; ++i) {
        auto* sprite = segments[static_cast<size_t>(i)].Get();
        if (!sprite)
            continue;
        // The angle depends on num, so old and new copies alike are placed again. With 4 segments,
        // segment 0 is at -90 degrees (bottom) and segment 1 at -180 (left).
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
