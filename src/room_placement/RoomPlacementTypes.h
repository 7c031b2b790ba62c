#pragma once

namespace Lumora {

// Registers the room placement behaviours and records with the room model's types they build on.
void RegisterRoomPlacementTypes();

} // namespace Lumora
