#include "engine/physics/BoxCollider.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Transform.h"

namespace Engine {

Bounds BoxCollider::bounds() const {
    const Matrix4x4 toWorld = transform().localToWorldMatrix();
    const Vector3 half = size * 0.5f;
    Bounds box(toWorld.MultiplyPoint3x4(center), Vector3::zero());
    // A rotated box: the world box must enclose all eight corners, not just the two extremes.
    for (int corner = 0; corner < 8; ++corner) {
        const Vector3 offset((corner & 1) ? half.x : -half.x, (corner & 2) ? half.y : -half.y,
                             (corner & 4) ? half.z : -half.z);
        box.Encapsulate(toWorld.MultiplyPoint3x4(center + offset));
    }
    return box;
}

void BoxCollider::Describe(TypeBuilder<BoxCollider>& t) {
    t.Name("Engine.BoxCollider");
    Collider::Describe(t);
    t.Field("center", &BoxCollider::center);
    t.Field("size", &BoxCollider::size);
}

} // namespace Engine
