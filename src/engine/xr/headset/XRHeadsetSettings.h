#pragma once

#include "engine/core/files/Asset.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/headset/XRCameraConfiguration.h"

#include <vector>

namespace Engine {

// The headset a desktop run pretends to have, as a settings asset:
// {"type": "Engine.XRHeadsetSettings", "fields": {"present": true, "headsetType": 4104, ...}}.
// Absent fields keep the defaults below, which describe a desktop without a headset.
class XRHeadsetSettings : public SettingsAsset {
public:
    bool present = false;
    // The system headset type code the XR SDK would report (0: unknown / none).
    int headsetType = 0;
    // Worn when the run starts: the mounted event is raised in the first frame.
    bool mountedAtStart = false;
    // The passthrough camera delivers frames (one per engine frame).
    bool cameraRunning = false;
    // What the camera offers, in the order it reports them.
    std::vector<XRCameraConfiguration> cameraConfigurations;

    static void Describe(TypeBuilder<XRHeadsetSettings>& t);
};

} // namespace Engine
