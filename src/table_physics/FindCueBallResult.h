#pragma once

#include "engine/math/Vector3.h"

namespace Engine {
class Rigidbody;
}

// A cue ball found in front of the cue tip: the cue's horizontal direction scaled to the pointing reach,
// and the ball's body.
struct FindCueBallResult {
    Engine::Vector3 CueDirection;
    Engine::Rigidbody* CueBallRigidbody = nullptr;
};
