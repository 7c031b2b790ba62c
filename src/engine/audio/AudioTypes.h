#pragma once

namespace Engine {

// Registers the audio types with the type registry. Idempotent.
void RegisterAudioTypes();

} // namespace Engine
