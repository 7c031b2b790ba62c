#pragma once

namespace Engine {

// Registers the headset types (settings asset, camera configuration, AR camera manager, simulated headset)
// with the type registry. Idempotent; main thread.
void RegisterXRHeadsetTypes();

} // namespace Engine
