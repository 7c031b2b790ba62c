/*
 * Fetches the current runtime's physics world and asserts that it exists before handing out a
 * reference.
 */
#include "engine/physics/Physics.h"

#include "engine/core/runtime/Runtime.h"

namespace Engine {

PhysicsWorld& Physics::world() {
    PhysicsWorld* world = PhysicsWorld::Of(Runtime::Get("Physics::world()"));
    ENGINE_ASSERT(world != nullptr,
                  "no physics world is installed on this runtime; construct a PhysicsWorld");
    return *world;
}

} // namespace Engine
