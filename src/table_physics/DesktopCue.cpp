/*
 * Places a cue behind the cue ball and launches the ball along a stored direction. Aim checks its
 * input, stores the unit direction and moves the cue; Strike uses that direction later, and Shoot
 * does both in turn. The ball is looked up by tag on each call, so nothing about it is kept
 * between calls.
 */
#include "table_physics/DesktopCue.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/math/Quaternion.h"
#include "engine/physics/ForceMode.h"
#include "engine/physics/Rigidbody.h"
#include "table_physics/AlignedToXZPlane.h"

void DesktopCue::Describe(Engine::TypeBuilder<DesktopCue>& t) {
    t.Name("DesktopCue");
    t.Field("standOff", &DesktopCue::standOff);
    t.Field("tipLength", &DesktopCue::tipLength);
    t.Field("ballRadius", &DesktopCue::ballRadius);
    t.Method("Aim", &DesktopCue::Aim);
    t.Method("Strike", &DesktopCue::Strike);
    t.Method("Shoot", &DesktopCue::Shoot);
}

Engine::Rigidbody* DesktopCue::CueBall() const {
    Engine::SceneObject* ball = sceneObject().scene().FindWithTag("CueBall");
    return ball ? ball->GetComponent<Engine::Rigidbody>() : nullptr;
}

void DesktopCue::Aim(Engine::Vector3 direction) {
    const Engine::Vector3 horizontal = AlignedToXZPlane(direction);
    // Rejects a vertical, zero or NaN direction before it is normalized.
    if (!(horizontal.Magnitude() > 0.00001f))
        throw Engine::ArgumentError(
            fmt::format("{0} (DesktopCue): cannot aim along {1}; give a direction with a horizontal part",
                        sceneObject().Path(), direction));
    Engine::Rigidbody* ball = CueBall();
    if (!ball)
        throw Engine::MissingComponentError(
            fmt::format("{0} (DesktopCue): no cue ball to aim at; tag the cue ball's object \"CueBall\" and "
                        "give it a Rigidbody",
                        sceneObject().Path()));
    // Stored only after both checks, so an Aim that throws leaves the former aim and the cue's
    // place unchanged.
    _aim = horizontal.Normalized();
    const float scale = transform().lossyScale().z;
    // With the default lengths at scale 1 the cue's origin sits 0.028575 + 0.02 + 0 = 0.048575
    // behind the ball's centre; at scale 2 it is 0.09715.
    const float back = (ballRadius + standOff + tipLength) * scale;
    transform().SetPositionAndRotation(ball->position() - _aim * back,
                                       Engine::Quaternion::LookRotation(_aim));
}

void DesktopCue::Strike(float speed) {
    Engine::Rigidbody* ball = CueBall();
    if (!ball)
        throw Engine::MissingComponentError(
            fmt::format("{0} (DesktopCue): no cue ball to strike; tag the cue ball's object \"CueBall\" and "
                        "give it a Rigidbody",
                        sceneObject().Path()));
    // Adds to the velocity the ball already has, independent of its mass. Before the first Aim the
    // direction is +z.
    ball->AddForce(_aim * speed, Engine::ForceMode::VelocityChange);
    Engine::Log::Info("DesktopCue: struck {0} at {1} m/s along {2}", ball->sceneObject().name(),
                      Engine::Mathf::FormatFloat(speed), _aim);
}

void DesktopCue::Shoot(Engine::Vector3 direction, float speed) {
    Aim(direction);
    Strike(speed);
}
