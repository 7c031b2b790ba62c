#pragma once

namespace Lumora {

// Registers the shared session's enumerations and behaviours, and the engine's net, render and UI types
// they use, so that scene files can name them. Idempotent; main thread.
void RegisterSharedSessionTypes();

} // namespace Lumora
