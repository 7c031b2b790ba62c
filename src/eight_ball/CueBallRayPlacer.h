#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/interaction/SelectEnterEventArgs.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"

#include <cstdint>

namespace Lumora {

// Ball in hand from a headset: sits on the cloth's object beside an XRSimpleInteractable, and when a ray
// interactor selects the cloth while the shooter has ball in hand, asks for the cue ball at the ray's hit
// point through the runtime's PlayerInput (installed if missing), so the placement runs in the frame slot a
// record replays it in. A refused placement is logged once per select, with the reason; without ball in
// hand a select does nothing here. Main thread only.
class CueBallRayPlacer : public Engine::Behaviour {
public:
    // Listens from the first frame, so the interactable may be added after this component.
    void OnStart() override;
    void OnDestroy() override;

    // What a select of the cloth does; public for scenes that bind it by hand instead.
    void PlaceAtRayHit(Engine::SelectEnterEventArgs args);

    static void Describe(Engine::TypeBuilder<CueBallRayPlacer>& t);

private:
    Engine::Ref<Engine::XRSimpleInteractable> _cloth;
    uint64_t _listener = 0;
};

} // namespace Lumora
