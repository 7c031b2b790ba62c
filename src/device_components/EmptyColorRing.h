#pragma once

#include "device_components/ColorRingBase.h"

namespace Lumora {

// A ring mirror that keeps the whole state (so the LedRing can read its per-LED colours back) but draws
// nothing, for LED rings that need no visible mirror.
class EmptyColorRing : public Nubix::Example::ColorRingBase {
public:
    void SetNumberOfSegments(int num) override;

    static void Describe(Engine::TypeBuilder<EmptyColorRing>& t);

protected:
    void SetSegmentColorInternal(int segment, Engine::Color color) override;
};

} // namespace Lumora
