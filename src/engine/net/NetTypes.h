#pragma once

namespace Engine {

// Registers the network layer's components with the type registry, so scene and template files name them.
void RegisterNetTypes();

} // namespace Engine
