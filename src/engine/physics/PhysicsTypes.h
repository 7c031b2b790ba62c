#pragma once

namespace Engine {

// Registers the collider types with the type registry so that scene files can name them
// ("Engine.BoxCollider", "Engine.SphereCollider"). Idempotent; main thread.
void RegisterPhysicsTypes();

} // namespace Engine
