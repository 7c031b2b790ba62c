/*
 * Keeps the count and colours of a ring without drawing anything; the base class does the rest of
 * the bookkeeping.
 */
#include "device_components/EmptyColorRing.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"

#include <algorithm>

namespace Lumora {

void EmptyColorRing::SetNumberOfSegments(int num) {
    Engine::Log::Info("EmptyColorRing setting number of segments");
    num = std::max(num, 0);
    if (num == numSegments)
        return;
    // The colour list must stay as long as numSegments: growth adds black entries, shrinking drops
    // the last ones.
    segmentColors.resize(static_cast<size_t>(num), Engine::Color::black());
    numSegments = num;
}

void EmptyColorRing::SetSegmentColorInternal(int /*segment*/, Engine::Color /*color*/) {}

void EmptyColorRing::Describe(Engine::TypeBuilder<EmptyColorRing>& t) {
    ColorRingBase::Describe(t);
    t.Name("Lumora.EmptyColorRing");
}

} // namespace Lumora
