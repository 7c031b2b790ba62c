#pragma once

#include "engine/math/Vector3.h"

#include <optional>

namespace Engine {

class Scene;

// Where a player stands at the scene's pool table: behind the cue ball's end, at eye height, looking down
// the table at the rack. The table is the object two levels above the ball tagged "CueBall" (the table's
// "Balls" group, then the table itself), so the view follows the table wherever a room puts it, turned
// and scaled with it. Main thread only.
struct TableFraming {
    Vector3 eye;
    Vector3 target;

    // None when the scene has no such table.
    static std::optional<TableFraming> Of(Scene& scene);

    // In the table's own frame (metres at scale 1; +z from the cue ball's end towards the rack).
    static constexpr Vector3 LocalEye{0, 0.85f, -1.6f};
    static constexpr Vector3 LocalTarget{0, 0, 0.4f};
};

} // namespace Engine
