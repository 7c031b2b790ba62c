#pragma once

namespace Lumora {

// Registers the table's physics behaviours (cushion rules, rolling adjustments, the path predictor, the
// desktop cue) and the engine types they use with the type registry, so that scene files can name them.
// Idempotent; main thread.
void RegisterTablePhysicsTypes();

} // namespace Lumora
