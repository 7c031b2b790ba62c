#pragma once

namespace Lumora {

// Registers every behaviour, asset and record type of the game with the engine's type registry, so that
// scene files can name them. Idempotent; call on the main thread before loading a scene.
void RegisterGameTypes();

} // namespace Lumora
