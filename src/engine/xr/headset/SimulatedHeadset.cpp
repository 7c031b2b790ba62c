/*
 * Passes settings and calls on to the runtime's XRHeadset and keeps no mounted or present state
 * itself.
 */
#include "engine/xr/headset/SimulatedHeadset.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/xr/headset/XRHeadset.h"

namespace Engine {

void SimulatedHeadset::Describe(TypeBuilder<SimulatedHeadset>& t) {
    t.Name("Engine.SimulatedHeadset");
    t.ExecutionOrder(Order);
    t.Field("settings", &SimulatedHeadset::settings);
    t.Method("Mount", &SimulatedHeadset::Mount);
    t.Method("Unmount", &SimulatedHeadset::Unmount);
    t.Method("SetPresent", &SimulatedHeadset::SetPresent);
}

void SimulatedHeadset::OnCreate() {
    // With mountedAtStart set, this only leaves a mount pending: the mounted event comes from
    // XRHeadset::RunSlot, not from this call.
    if (settings)
        XRHeadset::Of(runtime()).ApplySettings(*settings);
}

void SimulatedHeadset::Mount() {
    XRHeadset::Of(runtime()).Mount();
}

void SimulatedHeadset::Unmount() {
    XRHeadset::Of(runtime()).Unmount();
}

void SimulatedHeadset::SetPresent(bool present) {
    XRHeadset::Of(runtime()).SetPresent(present);
}

} // namespace Engine
