#pragma once

#include "device_components/ColorRingBase.h"
#include "engine/core/objects/Ref.h"

#include <memory>
#include <vector>

namespace Engine {
class SpriteRenderer;
class Template;
} // namespace Engine

namespace Nubix::Example {

// A ring mirror of sprites: one copy of `segmentPrefab` per segment, laid on a circle in the ring's x-y
// plane, segment 0 at the bottom and the rest clockwise as seen looking along +z.
class ColorRingSprite : public ColorRingBase {
public:
    // One segment; its root carries the SpriteRenderer that is coloured.
    std::shared_ptr<Engine::Template> segmentPrefab;
    // A segment's scale in the ring's units; the circle's radius is 0.5 - ledSize / 2.
    float ledSize = 0.4f;

    // Throws when a segment has to be made and segmentPrefab is unset or has no SpriteRenderer on its root.
    void SetNumberOfSegments(int num) override;
    // By display position.
    const std::vector<Engine::Ref<Engine::SpriteRenderer>>& GetSegments() const { return segments; }

    static void Describe(Engine::TypeBuilder<ColorRingSprite>& t);

protected:
    void SetSegmentColorInternal(int segment, Engine::Color color) override;

private:
    std::vector<Engine::Ref<Engine::SpriteRenderer>> segments;
};

} // namespace Nubix::Example
