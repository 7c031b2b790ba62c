#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "table_physics/OnSlate.h"

namespace Engine {
class Rigidbody;
}

// Turns a ball's spin into a horizontal force while it both spins and moves: every physics step,
// F = scaleFactor · (w × t) with y dropped, where t is the velocity scaled by the ball's world scale. The
// speed threshold is given at scale 1 and follows the ball's world scale; the spin threshold does not.
// Acts only while the ball lies on the slate (OnSlate). Main thread only.
class BallRotationFrictionifier : public Engine::Behaviour {
public:
    void OnEnable() override;
    void OnPhysicsStep() override;

    static void Describe(Engine::TypeBuilder<BallRotationFrictionifier>& t);

    float scaleFactor = 0.005f;
    // rad/s the spin must exceed.
    float minAngularVelocity = 0.01f;
    // m/s the ball must exceed, at scale 1.
    float minVelocity = 0.01f;

private:
    // The length of (0, 0, scalar) as a local vector of the ball's object, in world space.
    float TransformScalar(float scalar) const;

    Engine::Ref<Engine::Rigidbody> _rigidbody;
    OnSlate _onSlate;
};
