#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/headset/ARCameraFrameEventArgs.h"
#include "engine/xr/headset/XRCameraConfiguration.h"

#include <cstdint>
#include <vector>

namespace Engine {

class XRCameraSubsystem;

// The AR camera service on the camera's scene object. While enabled and the headset's camera runs, it raises
// frameReceived once per frame, in its OnUpdate. Configurations and the current one belong to the runtime's
// headset camera (XRHeadset::camera()).
class ARCameraManager : public Behaviour {
public:
    // Runtime listeners only; a listener may remove itself while it is called.
    EventHook<const ARCameraFrameEventArgs&> frameReceived;

    // The configurations the camera offers, in the order it reports them; empty when it offers none.
    std::vector<XRCameraConfiguration> GetConfigurations() const;
    XRCameraSubsystem& subsystem() const;
    uint64_t framesDelivered() const { return _frames; }

    void OnUpdate() override;

    static void Describe(TypeBuilder<ARCameraManager>& t);

private:
    uint64_t _frames = 0;
};

} // namespace Engine
