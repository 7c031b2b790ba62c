#pragma once

namespace Engine {

// Registers the interaction types (select event records, interactors, interactable, controller, device
// simulator) with the type registry. Idempotent; main thread.
void RegisterXRInteractionTypes();

} // namespace Engine
