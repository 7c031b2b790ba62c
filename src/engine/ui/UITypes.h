#pragma once

namespace Engine {

// Registers the UI types (image, text) with the type registry. Idempotent.
void RegisterUITypes();

} // namespace Engine
