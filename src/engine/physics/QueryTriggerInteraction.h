#pragma once

namespace Engine {

// Whether a query reports trigger colliders: as the world's queriesHitTriggers setting says, never, or
// always.
enum class QueryTriggerInteraction { UseGlobal, Ignore, Collide };

} // namespace Engine
