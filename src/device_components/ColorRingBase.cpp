/*
 * Keeps one colour per logical segment and draws it at a position shifted by the rotation, scaled
 * by the intensity. The setters store the unscaled colour and hand the derived one to
 * SetSegmentColorInternal, so a later change of rotation or intensity can redraw from the stored
 * values without loss. ResizeSegments has to run before colours can be set, because numSegments
 * bounds every access; it draws nothing itself.
 */
#include "device_components/ColorRingBase.h"

#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/files/Template.h"
#include "engine/render/SpriteRenderer.h"
#include "engine/ui/Image.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

namespace Nubix::Example {

namespace {
// With a count of 0 no index passes, so SetSegmentColor on an empty ring logs and returns before
// GetSegmentIndex can assert.
bool InRing(int segment, int count) {
    return segment >= 0 && segment < count;
}
} // namespace

// With 24 segments a step is 15 degrees: at 30 degrees the shift is 2 and segment 23 lands on 25 %
// 24 = 1; at -15 degrees segment 0 gives -1, which wraps to 23.
int ColorRingBase::GetSegmentIndex(int count, int segment, float degrees) {
    ENGINE_ASSERT(count > 0, "a segment index asked of a ring without segments");
    // Whole degrees per step; rings of more than 360 segments still move one position per degree.
    const int step = std::max(360 / count, 1);
    double shift = 0;
    // NaN and infinity leave the shift at 0. The fmod keeps the shift below count in size, so the
    // cast to int below stays in range for huge angles.
    if (std::isfinite(degrees))
        shift = std::fmod(static_cast<double>(std::floor(degrees / static_cast<float>(step))), count);
    // Negative rotations shift the other way rather than off the ring.
    int index = (segment + static_cast<int>(shift)) % count;
    return index < 0 ? index + count : index;
}

// Intensity scales the three colour channels only; the stored alpha is ignored and the result is
// opaque.
Engine::Color ColorRingBase::DrawnColor(Engine::Color stored) const {
    return {stored.r * intensity, stored.g * intensity, stored.b * intensity, 1.0f};
}

// One rotation maps the segments to distinct positions, so this pass overwrites the whole ring and
// needs no clearing first.
void ColorRingBase::RedrawAll() {
    for (int i = 0; i < numSegments; ++i)
        SetSegmentColorInternal(GetSegmentIndex(numSegments, i, rotation),
                                DrawnColor(segmentColors[static_cast<size_t>(i)]));
}

void ColorRingBase::SetSegmentColor(int segment, Engine::Color color) {
    if (!InRing(segment, numSegments)) {
        Engine::Log::Error("Index out of range");
        return;
    }
    segmentColors[static_cast<size_t>(segment)] = color;
    SetSegmentColorInternal(GetSegmentIndex(numSegments, segment, rotation), DrawnColor(color));
}

void ColorRingBase::SetUniformColor(Engine::Color color) {
    for (int i = 0; i < numSegments; ++i) {
        segmentColors[static_cast<size_t>(i)] = color;
        // Position i is used without the rotation, since with one colour everywhere the shift
        // makes no difference.
        SetSegmentColorInternal(i, DrawnColor(color));
    }
}

Engine::Color ColorRingBase::GetColor(int segment) const {
    if (!InRing(segment, numSegments)) {
        Engine::Log::Error("Index out of range");
        return Engine::Color::black();
    }
    return segmentColors[static_cast<size_t>(segment)];
}

void ColorRingBase::SetIntensity(float value) {
    intensity = value;
    RedrawAll();
}

void ColorRingBase::SetRotation(float degrees) {
    rotation = degrees;
    RedrawAll();
}

// The renderers and segmentColors grow and shrink together, so one index serves both. numSegments
// is set last: a throw while growing leaves the old count, and segments already added stay in both
// vectors.
template <class R>
void ColorRingBase::ResizeSegments(std::vector<Engine::Ref<R>>& segments,
                                   const std::shared_ptr<Engine::Template>& prefab, int num,
                                   const char* ringType, const char* rendererType) {
    while (static_cast<int>(segments.size()) < num) {
        if (!prefab)
            throw Engine::NullValueError(
                fmt::format("{0} on '{1}': segmentPrefab is not set; give it a segment "
                            "template with an {2} on its root",
                            ringType, sceneObject().Path(), rendererType));
        Engine::SceneObject& copy = Engine::Instantiate(*prefab, &sceneObject());
        auto* renderer = copy.GetComponent<R>();
        if (!renderer) {
            // The copy is already in the scene, so it is destroyed before the throw rather than
            // left under the ring.
            Engine::Destroy(copy);
            throw Engine::MissingComponentError(
                fmt::format("{0} on '{1}': segmentPrefab {2} has no {3} on its root; add one", ringType,
                            sceneObject().Path(), prefab->displayName(), rendererType));
        }
        segments.emplace_back(renderer);
        segmentColors.push_back(Engine::Color::black());
    }
    // Surplus segments leave with their objects.
    while (static_cast<int>(segments.size()) > num) {
        // The reference may no longer yield a renderer; its entry and colour are dropped all the
        // same.
        if (auto* renderer = segments.back().Get())
            Engine::Destroy(renderer->sceneObject());
        segments.pop_back();
        segmentColors.pop_back();
    }
    numSegments = num;
}

// The template's body is in this source file, so other files can link only to the types
// instantiated here; a ring with another renderer type needs its own line.
template void
ColorRingBase::ResizeSegments<Engine::SpriteRenderer>(std::vector<Engine::Ref<Engine::SpriteRenderer>>&,
                                                      const std::shared_ptr<Engine::Template>&, int,
                                                      const char*, const char*);
template void ColorRingBase::ResizeSegments<Engine::Image>(std::vector<Engine::Ref<Engine::Image>>&,
                                                           const std::shared_ptr<Engine::Template>&, int,
                                                           const char*, const char*);

} // namespace Nubix::Example
