/*
 * Keeps the current configuration, when set, equal to an entry of the offered list.
 */
#include "engine/xr/headset/XRCameraSubsystem.h"

#include "engine/core/support/Errors.h"

#include <algorithm>

namespace Engine {

void XRCameraSubsystem::SetConfigurations(std::vector<XRCameraConfiguration> configurations) {
    _configurations = std::move(configurations);
    // Compares all fields against the new list: a current 640x480 at 30 is dropped if only 640x480
    // at 60 remains.
    if (_current &&
        std::find(_configurations.begin(), _configurations.end(), *_current) == _configurations.end())
        _current.reset();
}

void XRCameraSubsystem::SetCurrentConfiguration(const XRCameraConfiguration& configuration) {
    if (std::find(_configurations.begin(), _configurations.end(), configuration) == _configurations.end())
        throw ArgumentError("the camera does not offer the configuration " + configuration.ToString());
    _current = configuration;
}

} // namespace Engine
