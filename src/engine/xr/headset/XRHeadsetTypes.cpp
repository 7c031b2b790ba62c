/*
 * Puts the four headset types into the type registry in one call, the camera configuration ahead
 * of the settings asset whose list is made of it.
 */
#include "engine/xr/headset/XRHeadsetTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/xr/headset/ARCameraManager.h"
#include "engine/xr/headset/SimulatedHeadset.h"
#include "engine/xr/headset/XRCameraConfiguration.h"
#include "engine/xr/headset/XRHeadsetSettings.h"

namespace Engine {

void RegisterXRHeadsetTypes() {
    TypeRegistry::Register<XRCameraConfiguration>();
    TypeRegistry::Register<XRHeadsetSettings>();
    TypeRegistry::Register<ARCameraManager>();
    TypeRegistry::Register<SimulatedHeadset>();
}

} // namespace Engine
