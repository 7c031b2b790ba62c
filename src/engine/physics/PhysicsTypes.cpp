/*
 * Enters the physics asset, the collider, body and settings components and the collision mode enum
 * in the type registry with a single call.
 */
#include "engine/physics/PhysicsTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/physics/PhysicsMaterial.h"
#include "engine/physics/PhysicsSettings.h"
#include "engine/physics/Rigidbody.h"
#include "engine/physics/SphereCollider.h"

namespace Engine {

void RegisterPhysicsTypes() {
    TypeRegistry::Register<PhysicsMaterial>();
    TypeRegistry::Register<Collider>();
    TypeRegistry::Register<BoxCollider>();
    TypeRegistry::Register<SphereCollider>();
    TypeRegistry::Register<MeshCollider>();
    // An enum is registered as pairs of name and value, so data spells the mode as "Discrete" or
    // "Continuous".
    TypeRegistry::RegisterEnum<CollisionDetectionMode>(
        {{"Discrete", CollisionDetectionMode::Discrete}, {"Continuous", CollisionDetectionMode::Continuous}});
    TypeRegistry::Register<Rigidbody>();
    TypeRegistry::Register<PhysicsSettings>();
}

} // namespace Engine
