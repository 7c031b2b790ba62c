#pragma once

namespace Lumora {

// Registers the eight-ball behaviours (and the pocket and table types they build on) with the type registry.
void RegisterEightBallTypes();

} // namespace Lumora
