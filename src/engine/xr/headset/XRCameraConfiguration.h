#pragma once

#include "engine/core/reflection/TypeBuilder.h"

#include <string>

namespace Engine {

// One mode the AR camera offers: image size in pixels and frame rate. A record, so settings assets can list
// the modes a simulated camera offers.
struct XRCameraConfiguration {
    int width = 0;
    int height = 0;
    int framerate = 0; // frames per second; 0 when the camera does not say

    // "1280x960 @ 30 Hz" (without the rate when it is 0).
    std::string ToString() const;
    bool operator==(const XRCameraConfiguration&) const = default;

    static void Describe(TypeBuilder<XRCameraConfiguration>& t);
};

} // namespace Engine
