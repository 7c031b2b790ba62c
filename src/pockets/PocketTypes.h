#pragma once

namespace Lumora {

// Registers the pockets subsystem's enumerations, records and behaviours (and the collider types its
// detectors use) with the type registry, so that scene files can name them. Idempotent; main thread.
void RegisterPocketTypes();

} // namespace Lumora
