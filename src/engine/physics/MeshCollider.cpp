/*
 * Works out a mesh collider's world box from the mesh's local bounds and registers its serialized
 * fields.
 */
#include "engine/physics/MeshCollider.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Transform.h"

namespace Engine {

Bounds MeshCollider::bounds() const {
    if (!sharedMesh)
        return Bounds(transform().position(), Vector3::zero());
    const Bounds local = sharedMesh->bounds();
    const Matrix4x4 toWorld = transform().localToWorldMatrix();
    const Vector3 lo = local.min(), hi = local.max();
    Bounds box(toWorld.MultiplyPoint3x4(lo), Vector3::zero());
    // Corner 0 is `lo`, already the seed of the box, so the loop starts at 1; bits 0, 1 and 2 pick
    // hi on x, y and z: corner 5 is (hi.x, lo.y, hi.z).
    for (int corner = 1; corner < 8; ++corner)
        box.Encapsulate(toWorld.MultiplyPoint3x4(
            Vector3((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z)));
    return box;
}

void MeshCollider::Describe(TypeBuilder<MeshCollider>& t) {
    t.Name("Engine.MeshCollider");
    Collider::Describe(t);
    t.Field("sharedMesh", &MeshCollider::sharedMesh);
    t.Field("convex", &MeshCollider::convex);
}

} // namespace Engine
