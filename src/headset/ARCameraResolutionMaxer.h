#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/headset/ARCameraFrameEventArgs.h"

#include "engine/xr/headset/ARCameraManager.h"

// Picks the AR camera's configuration on the first camera frame after each enabling: the last one the
// camera offers, logging every offered one. A camera
// that offers none gets a warning and keeps its configuration. Later frames change nothing until the
// behaviour is disabled and enabled again. Needs the camera manager on the same object.
class ARCameraResolutionMaxer : public Engine::Behaviour {
public:
    void OnEnable() override;
    void OnDisable() override;
    void OnFrameReceived(const Engine::ARCameraFrameEventArgs& args);

    // Subscribed, waiting for a frame.
    bool waiting() const { return _listener != 0; }

    static void Describe(Engine::TypeBuilder<ARCameraResolutionMaxer>& t);

private:
    void Unsubscribe();
    // A handle: the manager may be destroyed on its own before this behaviour is disabled.
    Engine::Ref<Engine::ARCameraManager> _arCameraManager;
    Engine::EventHook<const Engine::ARCameraFrameEventArgs&>::ListenerId _listener = 0;
};
