/*
 * Registers a material's fields, declaring a lower bound of 0 for both frictions and the range 0
 * to 1 for bounciness.
 */
#include "engine/physics/PhysicsMaterial.h"

#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

void PhysicsMaterial::Describe(TypeBuilder<PhysicsMaterial>& t) {
    t.Name("Engine.PhysicsMaterial");
    t.Field("name", &PhysicsMaterial::name);
    t.Field("friction", &PhysicsMaterial::friction, AtLeast(0));
    t.Field("rollingFriction", &PhysicsMaterial::rollingFriction, AtLeast(0));
    t.Field("bounciness", &PhysicsMaterial::bounciness, Range(0, 1));
}

} // namespace Engine
