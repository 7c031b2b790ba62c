#include "GameTypes.h"

#include "device_link/DeviceLinkTypes.h"
#include "pockets/PocketTypes.h"

namespace Lumora {

void RegisterGameTypes() {
    // Each subsystem registers its types here as it arrives.
    Nubix::RegisterDeviceLinkTypes();
    RegisterPocketTypes();
}

} // namespace Lumora
