#include "device_components/ColorRingBase.h"

#include "engine/core/Errors.h"
#include "engine/core/Log.h"

#include <algorithm>
#include <cmath>

namespace Nubix::Example {

namespace {
bool InRing(int segment, int count) {
    return segment >= 0 && segment < count;
}
} // namespace

int ColorRingBase::GetSegmentIndex(int count, int segment, float degrees) {
    ENGINE_ASSERT(count > 0, "a segment index asked of a ring without segments");
    // Whole degrees per step; rings of more than 360 segments still move one position per degree.
    const int step = std::max(360 / count, 1);
    double shift = 0;
    if (std::isfinite(degrees))
        shift = std::fmod(static_cast<double>(std::floor(degrees / static_cast<float>(step))), count);
    // Negative rotations shift the other way rather than off the ring.
    int index = (segment + static_cast<int>(shift)) % count;
    return index < 0 ? index + count : index;
}

Engine::Color ColorRingBase::DrawnColor(Engine::Color stored) const {
    return {stored.r * intensity, stored.g * intensity, stored.b * intensity, 1.0f};
}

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

} // namespace Nubix::Example
