#include "GameTypes.h"

#include "device_link/DeviceLinkTypes.h"

namespace Lumora {

void RegisterGameTypes() {
    // Each subsystem registers its types here as it arrives.
    Nubix::RegisterDeviceLinkTypes();
}

} // namespace Lumora
