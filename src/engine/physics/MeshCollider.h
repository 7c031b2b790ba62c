#pragma once

#include "engine/physics/Collider.h"
#include "engine/render/Mesh.h"

#include <memory>

namespace Engine {

// The triangles of a mesh asset in the object's local space, scaled with the object. A concave mesh
// collides only with moving bodies, so it suits static and kinematic objects (the table's slate); on a
// moving Rigidbody, or with `convex` set, the mesh's convex hull is used instead. The shape is read from
// the mesh when the collider joins the world or its mesh or scale changes; edits to the mesh's vertices in
// place are not seen.
class MeshCollider : public Collider {
public:
    std::shared_ptr<Mesh> sharedMesh;
    bool convex = false;

    // The world box around the mesh's local bounds under the object's pose (empty at the object's position
    // without a mesh).
    Bounds bounds() const override;

    static void Describe(TypeBuilder<MeshCollider>& t);
};

} // namespace Engine
