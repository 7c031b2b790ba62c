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

void DesktopCue::Describe(Engine::TypeBuilder<DesktopCue>& t) {
    t.Name("DesktopCue");
    t.Field("standOff", &DesktopCue::standOff);
    t.Field("tipLength", &DesktopCue::tipLength);
    t.Field("ballRadius", &DesktopCue::ballRadius);
    t.Method("Aim", &DesktopCue::Aim);
    t.Method("Strike", &DesktopCue::Strike);
    t.Method("Shoot", &DesktopCue::Shoot);
    t.Method("ShootAt", &DesktopCue::ShootAt);
}

Engine::Rigidbody* DesktopCue::CueBall() const {
    Engine::SceneObject* ball = sceneObject().scene().FindWithTag("CueBall");
    return ball ? ball->GetComponent<Engine::Rigidbody>() : nullptr;
}

void DesktopCue::Aim(Engine::Vector3 direction) {
    const Engine::Vector3 horizontal = AlignedToXZPlane(direction);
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
    _aim = horizontal.Normalized();
    const float scale = transform().lossyScale().z;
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
    ball->AddForce(_aim * speed, Engine::ForceMode::VelocityChange);
    Engine::Log::Info("DesktopCue: struck {0} at {1} m/s along {2}", ball->sceneObject().name(),
                      Engine::Mathf::FormatFloat(speed), _aim);
}

void DesktopCue::Shoot(Engine::Vector3 direction, float speed) {
    Aim(direction);
    Strike(speed);
}

Engine::SceneObject& DesktopCue::FindOnTable(const std::string& group, const std::string& name) const {
    Engine::SceneObject* table = sceneObject().parent();
    Engine::SceneObject* found = table ? table->FindChild(group + "/" + name) : nullptr;
    if (!found)
        found = sceneObject().scene().Find(name);
    if (!found)
        throw Engine::ArgumentError(
            fmt::format("{0} (DesktopCue): no object '{1}' to shoot at; give the name "
                        "of an object under {2}",
                        sceneObject().Path(), name, table ? table->Path() + "/" + group : group));
    return *found;
}

void DesktopCue::ShootAt(std::string ballName, std::string pocketName, float speed) {
    const Engine::Vector3 target = FindOnTable("Balls", ballName).transform().position();
    const Engine::Vector3 pocket = FindOnTable("Pockets", pocketName).transform().position();
    Engine::Rigidbody* cueBall = CueBall();
    if (!cueBall)
        throw Engine::MissingComponentError(
            fmt::format("{0} (DesktopCue): no cue ball to shoot; tag the cue ball's object \"CueBall\" and "
                        "give it a Rigidbody",
                        sceneObject().Path()));
    const Engine::Vector3 toPocket = AlignedToXZPlane(pocket - target).Normalized();
    // Where the cue ball's centre must be when it touches the ball: one diameter short of it, opposite the
    // pocket. The push along the line of centres then sends the ball at the pocket.
    const float diameter = 2 * ballRadius * transform().lossyScale().z;
    const Engine::Vector3 contact = target - toPocket * diameter;
    const Engine::Vector3 direction = AlignedToXZPlane(contact - cueBall->position());
    const float cut = Engine::Vector3::Angle(direction, toPocket);
    Engine::Log::Info("DesktopCue: shot at {0} into {1}, cut {2} degrees", ballName, pocketName,
                      Engine::Mathf::FormatFloat(std::round(cut)));
    Shoot(direction, speed);
}
