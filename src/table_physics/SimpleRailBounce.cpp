#include "table_physics/SimpleRailBounce.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/physics/Collision.h"
#include "engine/physics/Rigidbody.h"

#include <cmath>

namespace {
constexpr float NormalEpsilon = 0.00001f;
}

void SimpleRailBounce::Describe(Engine::TypeBuilder<SimpleRailBounce>& t) {
    t.Name("SimpleRailBounce");
    t.Field("energyMultiplier", &SimpleRailBounce::energyMultiplier, {.min = 0.0});
}

void SimpleRailBounce::OnCollisionEnter(Engine::Collision& collision) {
    if (!isActiveAndEnabled())
        return;
    // A static collider touching the cushion has no velocity to set.
    Engine::Rigidbody* body = collision.rigidbody;
    if (!body)
        return;
    // The cushion's side of the contact: the normal points from the ball toward the cushion and the
    // relative velocity is the ball's motion toward it.
    const Engine::Vector3 h{collision.relativeVelocity.x, 0, collision.relativeVelocity.z};
    const float k = std::sqrt(energyMultiplier);
    for (const Engine::ContactPoint& contact : collision.contacts) {
        const float length = contact.normal.Magnitude();
        const Engine::Vector3 n = length > NormalEpsilon ? contact.normal / length : Engine::Vector3::zero();
        const float d = Engine::Vector3::Dot(n, h);
        body->SetVelocity((h - n * (2.0f * d)) * k);
    }
}
