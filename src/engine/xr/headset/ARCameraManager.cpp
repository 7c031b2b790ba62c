/*
 * Raises frameReceived from the update loop while the runtime's headset camera runs, keeping only
 * a frame counter of its own.
 */
#include "engine/xr/headset/ARCameraManager.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/xr/headset/XRCameraSubsystem.h"
#include "engine/xr/headset/XRHeadset.h"

namespace Engine {

void ARCameraManager::Describe(TypeBuilder<ARCameraManager>& t) {
    t.Name("Engine.ARCameraManager");
}

std::vector<XRCameraConfiguration> ARCameraManager::GetConfigurations() const {
    return subsystem().configurations();
}

XRCameraSubsystem& ARCameraManager::subsystem() const {
    return XRHeadset::Of(runtime()).camera();
}

void ARCameraManager::OnUpdate() {
    if (!subsystem().running())
        return;
    ARCameraFrameEventArgs args;
    // Incremented before use, so the first event carries 1; updates skipped while the camera is
    // stopped leave no gap.
    args.frameIndex = ++_frames;
    args.timestamp = runtime().time().realtime;
    frameReceived.Invoke(args);
}

} // namespace Engine
