#pragma once

#include "eight_ball/TableCensus.h"
#include "engine/math/Vector3.h"

#include <optional>
#include <string>
#include <vector>

namespace Lumora {

// Puts balls back on the cloth: the cue ball for ball in hand, object balls on the foot spot. A place is free
// when the whole ball lies on the cloth inside the cushions and touches no ball on the table. The foot spot
// is halfway between the table's middle and the foot (+z) cushion, the head spot as far the other way. Main
// thread only.
class BallPlacer {
public:
    // `restHeight`: the height of a ball's centre resting on the slate.
    BallPlacer(const TableCensus& census, float restHeight);

    // Why `ball` cannot stand at `at` (x and z; the height is the rest height), or none when it can.
    std::optional<std::string> WhyNot(int ball, Engine::Vector3 at) const;
    // Moves the ball there, at rest. The place must be free (asserted).
    void Put(int ball, Engine::Vector3 at) const;
    // Each ball on the foot spot, or the first free place behind it along the long string (toward the foot
    // cushion, then toward the head), in order; returns where each went.
    std::vector<Engine::Vector3> Spot(const std::vector<int>& balls) const;

    Engine::Vector3 footSpot() const;
    Engine::Vector3 headSpot() const;

private:
    Engine::Vector3 OnSlate(Engine::Vector3 at) const { return {at.x, _restHeight, at.z}; }

    const TableCensus& _census;
    float _restHeight;
};

} // namespace Lumora
