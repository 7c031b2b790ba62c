/*
 * Forwards segments to the active runtime's physics world, stamped with its current game time; a
 * ray is first turned into its end point so that both calls share one path.
 */
#include "engine/physics/Debug.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/physics/PhysicsWorld.h"

namespace Engine {

void Debug::DrawRay(const Vector3& start, const Vector3& direction, const Color& color, float duration) {
    DrawLine(start, start + direction, color, duration);
}

void Debug::DrawLine(const Vector3& start, const Vector3& end, const Color& color, float duration) {
    Runtime* runtime = Runtime::Active();
    if (!runtime)
        return;
    if (PhysicsWorld* world = PhysicsWorld::Of(*runtime))
        world->debugLines().Add(start, end, color, runtime->time().time, duration);
}

} // namespace Engine
