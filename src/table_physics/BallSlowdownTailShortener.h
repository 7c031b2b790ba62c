#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "table_physics/OnSlate.h"

namespace Engine {
class Rigidbody;
}

// Ends the long tail of a slow roll sooner: while the ball spins slower than slowdownAngularSpeedThreshold,
// every physics step multiplies its spin by (1 - slowdownPerSecond · step), while the ball lies on the
// slate (OnSlate). Main thread only.
class BallSlowdownTailShortener : public Engine::Behaviour {
public:
    void OnEnable() override;
    void OnPhysicsStep() override;

    static void Describe(Engine::TypeBuilder<BallSlowdownTailShortener>& t);

    // rad/s below which the spin is damped.
    float slowdownAngularSpeedThreshold = 1;
    // Fraction of the spin removed per second of simulated time.
    float slowdownPerSecond = 1;

private:
    Engine::Ref<Engine::Rigidbody> _rigidbody;
    OnSlate _onSlate;
};
