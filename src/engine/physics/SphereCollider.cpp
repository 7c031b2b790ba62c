/*
 * Computes a sphere's world-space size and box from its local centre and radius, both read afresh
 * from the transform on each call.
 */
#include "engine/physics/SphereCollider.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Transform.h"
#include "engine/math/Mathf.h"

namespace Engine {

float SphereCollider::worldRadius() const {
    // Absolute values let a mirrored axis count by its size: radius 0.5 with scale (1, -3, 2)
    // gives 1.5.
    const Vector3 scale = transform().lossyScale();
    return radius * Mathf::Max(Mathf::Abs(scale.x), Mathf::Max(Mathf::Abs(scale.y), Mathf::Abs(scale.z)));
}

Bounds SphereCollider::bounds() const {
    const float r = worldRadius();
    // Bounds takes full sizes, hence the diameter.
    return Bounds(transform().TransformPoint(center), Vector3(2 * r, 2 * r, 2 * r));
}

void SphereCollider::Describe(TypeBuilder<SphereCollider>& t) {
    t.Name("Engine.SphereCollider");
    Collider::Describe(t);
    t.Field("center", &SphereCollider::center);
    t.Field("radius", &SphereCollider::radius, Engine::AtLeast(0));
}

} // namespace Engine
