#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/headset/XRHeadsetSettings.h"

#include <memory>

namespace Engine {

// Stands in for the person wearing the headset on a desktop run. On creation (before the scene's other
// behaviours: execution order -10000) it gives the runtime's XRHeadset its `settings`; scenario steps and the
// viewer then put the headset on and take it off by name ("Mount", "Unmount"). Without settings the headset
// keeps what it has.
class SimulatedHeadset : public Behaviour {
public:
    std::shared_ptr<XRHeadsetSettings> settings;

    void Mount();
    void Unmount();
    void SetPresent(bool present);

    void OnCreate() override;

    static constexpr int Order = -10000;
    static void Describe(TypeBuilder<SimulatedHeadset>& t);
};

} // namespace Engine
