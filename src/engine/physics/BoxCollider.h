#pragma once

#include "engine/math/Vector3.h"
#include "engine/physics/Collider.h"

namespace Engine {

// A box in the object's local space: `center` and `size` are local and follow the object's scale.
class BoxCollider : public Collider {
public:
    Vector3 center{};
    Vector3 size{1, 1, 1};

    Bounds bounds() const override;

    static void Describe(TypeBuilder<BoxCollider>& t);
};

} // namespace Engine
