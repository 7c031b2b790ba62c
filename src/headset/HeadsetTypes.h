#pragma once

namespace Lumora {

// Registers the headset behaviours (headset-only switch, simulator switch and position, camera choice,
// haptics) and the engine's XR types they use with the type registry. Idempotent; main thread.
void RegisterHeadsetTypes();

} // namespace Lumora
