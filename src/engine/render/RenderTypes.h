#pragma once

namespace Engine {

// Registers the render types (meshes, materials, renderers) with the type registry. Idempotent.
void RegisterRenderTypes();

} // namespace Engine
