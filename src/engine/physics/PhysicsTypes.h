#pragma once

namespace Engine {

// Registers the physics types with the type registry so that scene files can name them
// ("Engine.BoxCollider", "Engine.SphereCollider", "Engine.MeshCollider", "Engine.Rigidbody",
// "Engine.PhysicsSettings") and asset files can hold "Engine.PhysicsMaterial". Idempotent; main thread.
void RegisterPhysicsTypes();

} // namespace Engine
