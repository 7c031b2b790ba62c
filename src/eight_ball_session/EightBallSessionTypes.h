#pragma once

namespace Lumora {

// Registers the session's eight-ball behaviour, the eight-ball and shared-session types with it.
void RegisterEightBallSessionTypes();

} // namespace Lumora
