#pragma once

#include "engine/xr/headset/XRCameraConfiguration.h"

#include <optional>
#include <vector>

namespace Engine {

// The headset's passthrough camera as the AR camera service sees it: whether it delivers frames, the
// configurations it offers (in the order the device reports them) and the one in use. Part of a runtime's
// XRHeadset; main thread only.
class XRCameraSubsystem {
public:
    bool running() const { return _running; }
    void SetRunning(bool running) { _running = running; }

    const std::vector<XRCameraConfiguration>& configurations() const { return _configurations; }
    // Replaces the offered list; a current configuration that is no longer offered is dropped.
    void SetConfigurations(std::vector<XRCameraConfiguration> configurations);

    const std::optional<XRCameraConfiguration>& currentConfiguration() const { return _current; }
    // Throws ArgumentError when the camera does not offer `configuration`.
    void SetCurrentConfiguration(const XRCameraConfiguration& configuration);

private:
    bool _running = false;
    std::vector<XRCameraConfiguration> _configurations;
    std::optional<XRCameraConfiguration> _current;
};

} // namespace Engine
