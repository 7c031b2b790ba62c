/*
 * Damps the spin of a slowly turning ball a little on each physics step. OnEnable finds the body;
 * OnPhysicsStep leaves it alone when it is off the slate or at or above the threshold.
 */
#include "table_physics/BallSlowdownTailShortener.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Time.h"
#include "engine/physics/ForceMode.h"
#include "engine/physics/Rigidbody.h"

void BallSlowdownTailShortener::Describe(Engine::TypeBuilder<BallSlowdownTailShortener>& t) {
    t.Name("BallSlowdownTailShortener");
    t.Requires<Engine::Rigidbody>();
    t.Field("slowdownAngularSpeedThreshold", &BallSlowdownTailShortener::slowdownAngularSpeedThreshold);
    t.Field("slowdownPerSecond", &BallSlowdownTailShortener::slowdownPerSecond);
}

void BallSlowdownTailShortener::OnEnable() {
    _rigidbody = sceneObject().GetComponent<Engine::Rigidbody>();
}

void BallSlowdownTailShortener::OnPhysicsStep() {
    Engine::Rigidbody* body = _rigidbody.Get();
    if (!body || !_onSlate.Holds(sceneObject().scene(), *body))
        return;
    const Engine::Vector3 w = body->angularVelocity();
    if (!(w.Magnitude() < slowdownAngularSpeedThreshold))
        return;
    // VelocityChange alters the spin directly, so the step length is multiplied in here: with
    // slowdownPerSecond 1 and a step of 0.02 s, 98 % of w remains.
    body->AddTorque(w * (-slowdownPerSecond * Engine::Time::fixedDeltaTime()),
                    Engine::ForceMode::VelocityChange);
}
