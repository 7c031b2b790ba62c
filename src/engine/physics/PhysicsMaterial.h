#pragma once

#include "engine/core/files/Asset.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <string>

namespace Engine {

// Surface settings of a collider. Loaded from
// {"type": "Engine.PhysicsMaterial", "fields": {"friction": 0.2, "rollingFriction": 0.02, "bounciness":
// 0.9}}.
//
// Two touching surfaces combine as the physics engine does: friction and bounciness multiply
// (f = f1·f2, e = e1·e2); rolling friction is r1·f2 + r2·f1. A collider without a material uses the
// defaults below.
class PhysicsMaterial : public Asset {
public:
    std::string name;
    float friction = 0.6f;
    // Resistance to rolling, as a torque per unit normal force (metres).
    float rollingFriction = 0;
    // 0: no bounce, 1: full bounce.
    float bounciness = 0;

    static void Describe(TypeBuilder<PhysicsMaterial>& t);
};

} // namespace Engine
