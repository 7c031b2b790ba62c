#pragma once

#include "engine/core/objects/EventHook.h"
#include "engine/core/runtime/RuntimeService.h"
#include "engine/xr/headset/XRCameraSubsystem.h"

namespace Engine {

class Runtime;
class XRHeadsetSettings;

// The headset as the XR SDK reports it to one runtime: whether one is present, its system type code,
// whether it is worn (mounted), and its passthrough camera. Without a headset settings asset it is a desktop
// with no headset: not present, type 0, not mounted, camera stopped.
//
// Mount and Unmount raise their event only when the state changes, at once and on the calling thread (the
// main thread: a scenario step, the viewer, a test). A headset worn at start (ApplySettings with
// mountedAtStart) is mounted in the Input slot of the next frame, so behaviours that subscribed while the
// scene loaded see the event.
class XRHeadset : public RuntimeService {
public:
    // The runtime's headset, added on first use.
    static XRHeadset& Of(Runtime& runtime);
    // The runtime's headset if one was added, or null.
    static XRHeadset* Find(const Runtime& runtime);

    XRHeadset() : RuntimeService(Slot::Input) {}

    bool isPresent() const { return _present; }
    void SetPresent(bool present) { _present = present; }
    int headsetType() const { return _type; }
    void SetHeadsetType(int type) { _type = type; }

    bool isMounted() const { return _mounted; }
    void Mount();
    void Unmount();
    // Listeners take no arguments; main thread.
    EventHook<> mounted;
    EventHook<> unmounted;

    XRCameraSubsystem& camera() { return _camera; }
    const XRCameraSubsystem& camera() const { return _camera; }

    // Presence, type and camera from `settings`; a headset worn at start mounts in the next Input slot.
    void ApplySettings(const XRHeadsetSettings& settings);

    void RunSlot(Runtime& runtime) override;

private:
    bool _present = false;
    int _type = 0;
    bool _mounted = false;
    bool _mountPending = false;
    XRCameraSubsystem _camera;
};

} // namespace Engine
