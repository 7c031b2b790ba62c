/*
 * Waits for one camera frame, sets the camera's configuration from it and stops listening.
 * OnEnable subscribes, OnFrameReceived makes the choice, and Unsubscribe ends the wait, whether
 * called from the handler, from OnDisable or by the next OnEnable. A nonzero _listener means that
 * a subscription is held.
 */
#include "headset/ARCameraResolutionMaxer.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/xr/headset/ARCameraManager.h"
#include "engine/xr/headset/XRCameraSubsystem.h"

#include <string>

void ARCameraResolutionMaxer::Describe(Engine::TypeBuilder<ARCameraResolutionMaxer>& t) {
    t.Name("ARCameraResolutionMaxer");
    t.Requires<Engine::ARCameraManager>();
}

void ARCameraResolutionMaxer::OnEnable() {
    // Must come before _arCameraManager is replaced, because a listener still held can only be
    // removed through the manager it was added to.
    Unsubscribe();
    _arCameraManager = Engine::Ref<Engine::ARCameraManager>(GetComponent<Engine::ARCameraManager>());
    if (!_arCameraManager)
        throw Engine::MissingComponentError(
            sceneObject().Path() + ": ARCameraResolutionMaxer needs an Engine.ARCameraManager on the "
                                   "same object; add one");
    // The callback holds a plain this pointer, so the subscription must not outlive this object.
    _listener = _arCameraManager->frameReceived.AddListener(
        [this](const Engine::ARCameraFrameEventArgs& args) { OnFrameReceived(args); });
}

void ARCameraResolutionMaxer::OnDisable() {
    Unsubscribe();
}

void ARCameraResolutionMaxer::OnFrameReceived(const Engine::ARCameraFrameEventArgs& /*args*/) {
    Engine::ARCameraManager* manager = _arCameraManager.Get();
    if (!manager)
        return;
    const auto configurations = manager->GetConfigurations();
    if (configurations.empty()) {
        // Nothing to choose from: say so once per enabling rather than on every frame.
        Engine::Log::Warning(
            "Received first frame. The camera offers no configurations; keeping its current one");
        Unsubscribe();
        return;
    }
    std::string offered;
    for (size_t i = 0; i < configurations.size(); ++i) {
        if (i > 0)
            offered += '\n';
        offered += configurations[i].ToString();
    }
    // Chosen by position alone, without comparing sizes: of three configurations, index 2 is
    // taken. The empty list has already returned above, so back() is valid.
    const Engine::XRCameraConfiguration& chosen = configurations.back();
    Engine::Log::Info("Received first frame. Camera configurations are: {0}\nChoosing {1}", offered,
                      chosen.ToString());
    manager->subsystem().SetCurrentConfiguration(chosen);
    // Comes last, so if applying the configuration throws, the listener is still held.
    Unsubscribe();
}

// The id is cleared even when the manager is already gone, so waiting() turns false and a second
// call removes nothing.
void ARCameraResolutionMaxer::Unsubscribe() {
    if (Engine::ARCameraManager* manager = _arCameraManager.Get(); manager && _listener != 0)
        manager->frameReceived.RemoveListener(_listener);
    _listener = 0;
}
