#pragma once

#include "engine/math/Color.h"
#include "engine/math/Vector3.h"

namespace Engine {

// Diagnostic drawing for the viewer. Lines go to the physics world of the current runtime (its
// debugLines()), stamped with the game time; without a world they are dropped.
class Debug {
public:
    // A segment from `start` to `start + direction`, shown for `duration` seconds of game time.
    static void DrawRay(const Vector3& start, const Vector3& direction, const Color& color = Color::white(),
                        float duration = 0);
    static void DrawLine(const Vector3& start, const Vector3& end, const Color& color = Color::white(),
                         float duration = 0);
};

} // namespace Engine
