/*
 * Holds one runtime's headset state and turns changes of the worn state into events, either at
 * once or, for a headset worn at start, from RunSlot.
 */
#include "engine/xr/headset/XRHeadset.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/xr/headset/XRHeadsetSettings.h"

#include <memory>

namespace Engine {

XRHeadset& XRHeadset::Of(Runtime& runtime) {
    if (XRHeadset* existing = runtime.FindService<XRHeadset>())
        return *existing;
    return runtime.AddService(std::make_unique<XRHeadset>());
}

XRHeadset* XRHeadset::Find(const Runtime& runtime) {
    return runtime.FindService<XRHeadset>();
}

void XRHeadset::Mount() {
    _mountPending = false;
    if (_mounted)
        return;
    // Set before the event, so a listener sees isMounted() true and a nested Mount returns early.
    _mounted = true;
    mounted.Invoke();
}

void XRHeadset::Unmount() {
    // Cleared before the early return, so unmounting ahead of the first Input slot cancels a mount
    // at start.
    _mountPending = false;
    if (!_mounted)
        return;
    _mounted = false;
    unmounted.Invoke();
}

void XRHeadset::ApplySettings(const XRHeadsetSettings& settings) {
    _present = settings.present;
    _type = settings.headsetType;
    _camera.SetRunning(settings.cameraRunning);
    _camera.SetConfigurations(settings.cameraConfigurations);
    // Settings without mountedAtStart cancel a pending mount but leave a worn headset mounted.
    _mountPending = settings.mountedAtStart && !_mounted;
}

void XRHeadset::RunSlot(Runtime& /*runtime*/) {
    if (_mountPending)
        Mount();
}

} // namespace Engine
