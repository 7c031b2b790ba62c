#pragma once

#include "engine/physics/Collider.h"
#include "engine/math/Vector3.h"

namespace Engine {

// A sphere in the object's local space. A non-uniform scale makes no ellipsoid: the radius follows the
// largest axis of the object's world scale.
class SphereCollider : public Collider {
public:
    Vector3 center{};
    float radius = 0.5f;

    Bounds bounds() const override;
    // The radius in world units.
    float worldRadius() const;

    static void Describe(TypeBuilder<SphereCollider>& t);
};

} // namespace Engine
