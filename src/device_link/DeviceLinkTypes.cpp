#include "device_link/DeviceLinkTypes.h"

#include "device_link/Device.h"
#include "device_link/DeviceComponent.h"
#include "device_link/NubixManager.h"
#include "device_link/Settings.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/TypeRegistry.h"

namespace Nubix {

void RegisterDeviceLinkTypes() {
    Engine::TypeRegistry::Register<Settings>();
    Engine::TypeRegistry::Register<Device>();
    Engine::TypeRegistry::Register<DeviceComponent>();
    Engine::TypeRegistry::Register<NubixManager>();
}

} // namespace Nubix
