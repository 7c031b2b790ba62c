/*
 * Aims a cue at the tagged cue ball and sets that ball moving. Aim and AimWorld each reduce their
 * input to a flat direction in the parent's frame and hand it to AimTable, which stores it and
 * places the cue; Strike turns the stored direction back into world space and pushes the ball. The
 * ball is looked up by tag on each call, so it may be replaced between shots.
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

#include <cmath>

namespace {

constexpr float MinHorizontal = 0.00001f;

Engine::Quaternion TableRotation(const Engine::Transform& cue) {
    const Engine::Transform* table = cue.parent();
    return table ? table->rotation() : Engine::Quaternion::identity();
}

} // namespace

void DesktopCue::Describe(Engine::TypeBuilder<DesktopCue>& t) {
    t.Name("DesktopCue");
    t.Field("standOff", &DesktopCue::standOff);
    t.Field("tipLength", &DesktopCue::tipLength);
    t.Field("ballRadius", &DesktopCue::ballRadius);
    t.Method("Aim", &DesktopCue::Aim);
    t.Method("AimWorld", &DesktopCue::AimWorld);
    t.Method("Strike", &DesktopCue::Strike);
    t.Method("Shoot", &DesktopCue::Shoot);
}

Engine::Rigidbody* DesktopCue::CueBall() const {
    Engine::SceneObject* ball = sceneObject().scene().FindWithTag("CueBall");
    return ball ? ball->GetComponent<Engine::Rigidbody>() : nullptr;
}

Engine::Rigidbody* DesktopCue::RequireCueBall(const char* what) const {
    Engine::Rigidbody* ball = CueBall();
    if (!ball)
        throw Engine::MissingComponentError(
            fmt::format("{0} (DesktopCue): no cue ball to {1}; tag the cue ball's object \"CueBall\" and "
                        "give it a Rigidbody",
                        sceneObject().Path(), what));
    return ball;
}

Engine::Vector3 DesktopCue::aim() const {
    // Uses the parent's present rotation, so the aim follows the table: with the parent turned 90
    // degrees about y, a stored (0, 0, 1) comes out as (1, 0, 0).
    const Engine::Vector3 turned = TableRotation(transform()) * _aim;
    const Engine::Vector3 world = AlignedToXZPlane(turned);
    const float length = world.Magnitude();
    // A table tipped on its side has no horizontal aim; the ball then goes along the table's own.
    if (!(length > MinHorizontal))
        return turned;
    // Normalised again only when a tilted table shortened it: a break is chaotic, and a scripted shot on a
    // level table must keep the exact bits of its direction to replay the same.
    return std::abs(length - 1) > 1e-5f ? world / length : world;
}

void DesktopCue::Aim(Engine::Vector3 direction) {
    AimTable(AlignedToXZPlane(direction), direction);
}

void DesktopCue::AimWorld(Engine::Vector3 direction) {
    const Engine::Vector3 horizontal = AlignedToXZPlane(direction);
    // Flattened a second time because turning a level world vector into a tilted table's frame can
    // give it a y part again.
    AimTable(AlignedToXZPlane(Engine::Quaternion::Inverse(TableRotation(transform())) * horizontal), direction);
}

void DesktopCue::AimTable(Engine::Vector3 tableDirection, Engine::Vector3 given) {
    if (!(tableDirection.Magnitude() > MinHorizontal))
        throw Engine::ArgumentError(
            fmt::format("{0} (DesktopCue): cannot aim along {1}; give a direction with a horizontal part",
                        sceneObject().Path(), given));
    // Looked up before _aim is written, so that a missing ball, like a rejected direction, leaves
    // the previous aim and the cue's pose unchanged.
    Engine::Rigidbody* ball = RequireCueBall("aim at");
    _aim = tableDirection.Normalized();
    const Engine::Vector3 world = aim();
    const float scale = transform().lossyScale().z;
    // Measured from the ball's centre, hence the radius: the defaults give 0.028575 + 0.02 + 0 =
    // 0.048575 at scale 1 and half of that at scale 0.5.
    const float back = (ballRadius + standOff + tipLength) * scale;
    transform().SetPositionAndRotation(ball->position() - world * back, Engine::Quaternion::LookRotation(world));
}

void DesktopCue::Strike(float speed) {
    Engine::Rigidbody* ball = RequireCueBall("strike");
    // Independent of the ball's mass. The speed is added to the motion the ball already has, so
    // only a ball at rest leaves with exactly this velocity.
    ball->AddForce(aim() * speed, Engine::ForceMode::VelocityChange);
    Engine::Log::Info("DesktopCue: struck {0} at {1} m/s along {2}", ball->sceneObject().name(),
                      Engine::Mathf::FormatFloat(speed), aim());
}

void DesktopCue::Shoot(Engine::Vector3 direction, float speed) {
    Aim(direction);
    Strike(speed);
}
