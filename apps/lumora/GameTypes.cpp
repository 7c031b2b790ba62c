#include "GameTypes.h"

#include "device_components/DeviceComponentTypes.h"
#include "device_link/DeviceLinkTypes.h"
#include "pockets/PocketTypes.h"

namespace Lumora {

void RegisterGameTypes() {
    // Each subsystem registers its types here as it arrives.
    Nubix::RegisterDeviceLinkTypes();
    Nubix::Example::RegisterDeviceComponentTypes();
    RegisterPocketTypes();
}

} // namespace Lumora
