#include "GameTypes.h"

namespace Lumora {

void RegisterGameTypes() {
    // Each subsystem registers its types here as it arrives.
}

} // namespace Lumora
