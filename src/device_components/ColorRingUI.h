#pragma once

#include "device_components/ColorRingBase.h"
#include "engine/core/objects/Ref.h"

#include <memory>
#include <vector>

namespace Engine {
class Image;
class Template;
} // namespace Engine

namespace Nubix::Example {

// A ring mirror of radially filled UI images: each segment fills 1 / segments of the circle and is turned
// clockwise (seen looking along +z) by its share; the template's fill origin says where segment 0 starts.
class ColorRingUI : public ColorRingBase {
public:
    // One segment; its root carries the Engine.Image that is coloured.
    std::shared_ptr<Engine::Template> segmentPrefab;

    // Throws when a segment has to be made and segmentPrefab is unset or has no Image on its root.
    void SetNumberOfSegments(int num) override;
    // By display position.
    const std::vector<Engine::Ref<Engine::Image>>& GetSegments() const { return segments; }

    static void Describe(Engine::TypeBuilder<ColorRingUI>& t);

protected:
    void SetSegmentColorInternal(int segment, Engine::Color color) override;

private:
    std::vector<Engine::Ref<Engine::Image>> segments;
};

} // namespace Nubix::Example
