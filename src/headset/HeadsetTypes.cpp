/*
 * Registers the engine's XR types ahead of the behaviours that build on them. Some of those
 * declare an engine component as required in their Describe: ARCameraResolutionMaxer, for example,
 * names ARCameraManager, and XRDeviceSimulatorUsePosition names XRDeviceSimulator.
 */
#include "headset/HeadsetTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/xr/headset/XRHeadsetTypes.h"
#include "engine/xr/interaction/XRInteractionTypes.h"
#include "headset/ARCameraResolutionMaxer.h"
#include "headset/DisableIfQuestLinkActive.h"
#include "headset/HapticOnSelect.h"
#include "headset/HmdOnlyEnforcer.h"
#include "headset/XRDeviceSimulatorUsePosition.h"

namespace Lumora {

void RegisterHeadsetTypes() {
    Engine::RegisterXRHeadsetTypes();
    Engine::RegisterXRInteractionTypes();
    Engine::TypeRegistry::Register<HmdOnlyEnforcer>();
    Engine::TypeRegistry::Register<DisableIfQuestLinkActive>();
    Engine::TypeRegistry::Register<XRDeviceSimulatorUsePosition>();
    Engine::TypeRegistry::Register<ARCameraResolutionMaxer>();
    Engine::TypeRegistry::Register<HapticOnSelect>();
}

} // namespace Lumora
