#include "table_physics/TriggerRailBounce.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/objects/Transform.h"
#include "engine/math/Color.h"
#include "engine/physics/BoxCollider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Debug.h"
#include "engine/physics/ForceMode.h"
#include "engine/physics/Rigidbody.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float MinNormalLength = 0.00001f;
constexpr float ImpactRaySeconds = 45.0f;

// Corner triples (a, b, c) of the six faces; (b - a) x (c - a) points out of the box. Corner k is on the
// +x side when bit 0 is set, +y for bit 1, +z for bit 2.
constexpr std::array<std::array<int, 3>, 6> Faces{
    {{0, 2, 1}, {0, 4, 2}, {0, 1, 4}, {7, 6, 5}, {7, 5, 3}, {7, 3, 6}}};

} // namespace

void TriggerRailBounce::Describe(Engine::TypeBuilder<TriggerRailBounce>& t) {
    t.Name("TriggerRailBounce");
    t.Requires<Engine::BoxCollider>();
    t.Field("energyMultiplier", &TriggerRailBounce::energyMultiplier, {.min = 0.0});
}

Engine::Vector3 TriggerRailBounce::PointOnSurfaceClostestTo(const Engine::Vector3& point) const {
    int face = 0;
    return NearestPoint(point, face);
}

Engine::Vector3 TriggerRailBounce::NearestPoint(const Engine::Vector3& point, int& face) const {
    auto* box = sceneObject().GetComponent<Engine::BoxCollider>();
    ENGINE_ASSERT(box, "TriggerRailBounce needs a BoxCollider on its object");
    const Engine::Vector3 local = transform().InverseTransformPoint(point);
    const Engine::Vector3 half = box->size * 0.5f;
    const Engine::Vector3 min = box->center - half;
    const Engine::Vector3 max = box->center + half;

    std::array<Engine::Vector3, 8> corners;
    for (int k = 0; k < 8; ++k)
        corners[k] = {(k & 1) ? max.x : min.x, (k & 2) ? max.y : min.y, (k & 4) ? max.z : min.z};
    const Engine::Vector3 inside = Engine::Vector3::Min(Engine::Vector3::Max(local, min), max);

    // Each face's nearest point: the point clamped into the box, then put onto the face's plane along the
    // face's axis. The plane is the one through the face's own corners, not through the box's origin.
    Engine::Vector3 best = inside;
    float bestDistance = std::numeric_limits<float>::infinity();
    for (int f = 0; f < static_cast<int>(Faces.size()); ++f) {
        const auto& corner = Faces[static_cast<size_t>(f)];
        const Engine::Vector3 a = corners[corner[0]];
        const Engine::Vector3 normal = Engine::Vector3::Cross(corners[corner[1]] - a, corners[corner[2]] - a);
        Engine::Vector3 candidate = inside;
        for (int axis = 0; axis < 3; ++axis)
            if (normal[axis] != 0.0f)
                candidate[axis] = a[axis];
        const float distance = (local - candidate).SqrMagnitude();
        if (distance < bestDistance) {
            bestDistance = distance;
            best = candidate;
            face = f;
        }
    }
    return transform().TransformPoint(best);
}

// Where the ball was outside the box before it came in: a step back along its horizontal velocity, or two
// (the world reads overlaps before each sub-step's move, so an entry can be seen a step late).
bool TriggerRailBounce::StartOutside(const Engine::Vector3& position, const Engine::Vector3& h,
                                     Engine::Vector3& start) const {
    const float step = static_cast<float>(Engine::Time::fixedDeltaTime());
    for (int back = 1; back <= 2; ++back) {
        start = position - h * (step * static_cast<float>(back));
        if (!Inside(start))
            return true;
    }
    return false;
}

bool TriggerRailBounce::Inside(const Engine::Vector3& point) const {
    auto* box = sceneObject().GetComponent<Engine::BoxCollider>();
    const Engine::Vector3 local = transform().InverseTransformPoint(point) - box->center;
    const Engine::Vector3 half = box->size * 0.5f;
    return std::fabs(local.x) < half.x && std::fabs(local.y) < half.y && std::fabs(local.z) < half.z;
}

void TriggerRailBounce::OnTriggerEnter(Engine::Collider& other) {
    if (!isActiveAndEnabled())
        return;
    Engine::SceneObject& ball = other.sceneObject();
    Engine::Rigidbody* body = ball.GetComponent<Engine::Rigidbody>();
    Engine::Log::Info("#Trigger enter {0}", ball.name());
    // Only balls are meant to reach the cushions; anything without a body has nothing to rebound.
    if (!body || !sceneObject().GetComponent<Engine::BoxCollider>())
        return;
    Rebound(*body, other);
}

// A ball still touching the cushion a step after its rebound, because other balls pushed it back in (a
// break's rack against a cushion), would pass through: while it moves into the cushion it rebounds again.
void TriggerRailBounce::OnTriggerStay(Engine::Collider& other) {
    if (!isActiveAndEnabled())
        return;
    Engine::Rigidbody* body = other.sceneObject().GetComponent<Engine::Rigidbody>();
    if (!body || !sceneObject().GetComponent<Engine::BoxCollider>())
        return;
    const Engine::Vector3 v = body->velocity();
    const Engine::Vector3 h{v.x, 0, v.z};
    Engine::Vector3 start;
    if (!StartOutside(body->position(), h, start) || Inside(body->position()) == false)
        return;
    Engine::Vector3 out = start - PointOnSurfaceClostestTo(start);
    out.y = 0;
    if (Engine::Vector3::Dot(out, h) < 0) {
        Engine::Log::Info("#Trigger enter {0}", other.sceneObject().name());
        Rebound(*body, other);
    }
}

void TriggerRailBounce::Rebound(Engine::Rigidbody& rigidbody, Engine::Collider& other) {
    Engine::Rigidbody* body = &rigidbody;
    Engine::SceneObject& ball = other.sceneObject();

    // The entry is seen after the step: a fast ball is by then up to a step's travel further, deep in the
    // box or even through it, where the nearest face is another one. Then the face it met is the one
    // nearest to where it was as the step began.
    const Engine::Vector3 position = body->position();
    const Engine::Vector3 v = body->velocity();
    const Engine::Vector3 h{v.x, 0, v.z};
    Engine::Vector3 start;
    const bool startOutside = StartOutside(position, h, start);
    int face = 0, startFace = 0;
    Engine::Vector3 contact = NearestPoint(position, face);
    const Engine::Vector3 startContact = NearestPoint(start, startFace);
    Engine::Vector3 before = position;
    if (startOutside && startFace != face) {
        before = start;
        contact = startContact;
    }
    const Engine::Vector3 toContact = contact - before;
    const float length = toContact.Magnitude();
    const Engine::Vector3 n = length > MinNormalLength ? toContact / length : Engine::Vector3::zero();
    const float d = Engine::Vector3::Dot(n, h);
    const Engine::Vector3 mirrored = h - n * (2.0f * d);
    const float k = std::sqrt(energyMultiplier);
    const Engine::Vector3 out = mirrored * k;
    const Engine::Vector3 change = out - h;

    Engine::Log::Info("#Trigger col: {0}, v0: {1}, i: {2}", contact, h, change);
    Engine::Debug::DrawRay(contact, n * 0.1f, Engine::Color::cyan(), ImpactRaySeconds);
    Engine::Debug::DrawRay(contact, h, Engine::Color::yellow(), ImpactRaySeconds);
    Engine::Debug::DrawRay(contact + h, change, Engine::Color::grey(), ImpactRaySeconds);
    Engine::Debug::DrawRay(contact, out, Engine::Color::green(), ImpactRaySeconds);

    _impacts.push_back(Impact{contact, ball.transform().position(), h, h + change, change, n,
                              static_cast<float>(Engine::Time::time())});
    body->AddForce(change, Engine::ForceMode::VelocityChange);
    if (startOutside)
        PutBackInFront(*body, other, start, startContact, k);
}

// The ball's travel past the point where it touched the cushion (its centre one radius in front of the face
// it came from), mirrored back out at the rebound's speed: the ball is where the rebound would have taken
// it, in front of the face, never inside the box and never over the slate's edge.
void TriggerRailBounce::PutBackInFront(Engine::Rigidbody& body, const Engine::Collider& ball,
                                       const Engine::Vector3& start, const Engine::Vector3& startContact,
                                       float k) {
    Engine::Vector3 out = start - startContact;
    out.y = 0;
    const float length = out.Magnitude();
    if (!(length > MinNormalLength))
        return;
    out = out / length;
    const float radius = ball.bounds().extents.x;
    const Engine::Vector3 position = body.position();
    const float depth = radius - Engine::Vector3::Dot(position - startContact, out);
    if (depth > 0)
        body.SetPosition(position + out * (depth * (1 + k)));
}
