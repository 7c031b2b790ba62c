/*
 * Adds at most one horizontal force per physics step to a ball that lies on the slate, spins and
 * moves. OnEnable finds the body, and OnPhysicsStep tests slate, spin and speed in that order
 * before computing anything.
 */
#include "table_physics/BallRotationFrictionifier.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/ForceMode.h"
#include "engine/physics/Rigidbody.h"
#include "table_physics/AlignedToXZPlane.h"

void BallRotationFrictionifier::Describe(Engine::TypeBuilder<BallRotationFrictionifier>& t) {
    t.Name("BallRotationFrictionifier");
    t.Requires<Engine::Rigidbody>();
    t.Field("scaleFactor", &BallRotationFrictionifier::scaleFactor);
    t.Field("minAngularVelocity", &BallRotationFrictionifier::minAngularVelocity);
    t.Field("minVelocity", &BallRotationFrictionifier::minVelocity);
}

void BallRotationFrictionifier::OnEnable() {
    _rigidbody = sceneObject().GetComponent<Engine::Rigidbody>();
}

float BallRotationFrictionifier::TransformScalar(float scalar) const {
    return transform().TransformVector({0, 0, scalar}).Magnitude();
}

void BallRotationFrictionifier::OnPhysicsStep() {
    Engine::Rigidbody* body = _rigidbody.Get();
    if (!body || !_onSlate.Holds(sceneObject().scene(), *body))
        return;
    const float minSpeed = TransformScalar(minVelocity);
    const Engine::Vector3 w = body->angularVelocity();
    // The negated comparison also returns for a NaN spin, which `<=` would let through to
    // AddForce.
    if (!(w.Magnitude() > minAngularVelocity))
        return;
    const Engine::Vector3 v = body->velocity();
    if (!(v.Magnitude() > minSpeed))
        return;
    // Scaled with the ball but not turned with it: the ball's rotation is its spin so far, which says
    // nothing about where the velocity points.
    const Engine::Vector3 t = Engine::Vector3::Scale(v, transform().lossyScale());
    // For level motion only spin about the vertical counts: w = (0, 10, 0) and t = (1, 0, 0) cross
    // to (0, 0, -10), a force of (0, 0, -0.05) at the default factor.
    body->AddForce(AlignedToXZPlane(Engine::Vector3::Cross(w, t)) * scaleFactor, Engine::ForceMode::Force);
}
