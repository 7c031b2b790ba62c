/*
 * Draws the predicted roll of the cue ball, computed afresh on every physics step. The step first
 * finds the slate and cue tip, then rescales the lengths, and only then searches for the ball,
 * because the search and the path both read the scaled values. The search yields a direction and a
 * rigidbody, which GetPredictedBallPath turns into points by repeated sphere casts. When a stage
 * finds nothing, the step ends with the line already emptied.
 */
#include "table_physics/PathPredictorTrainingWheels.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/physics/Collider.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RaycastHit.h"
#include "engine/physics/Rigidbody.h"
#include "engine/render/LineRenderer.h"
#include "engine/render/Material.h"
#include "engine/render/Mesh.h"
#include "engine/render/MeshFilter.h"
#include "table_physics/AlignedToXZPlane.h"

#include <array>
#include <cmath>
#include <limits>

namespace {

constexpr float DirectionEpsilon = 0.00001f;

// Vectors of length 0.00001 or less become zero instead of being divided by a tiny length, so
// callers must expect a direction of zero as well as one of length 1.
Engine::Vector3 NormalizedOrZero(const Engine::Vector3& v) {
    const float length = v.Magnitude();
    return length > DirectionEpsilon ? v / length : Engine::Vector3::zero();
}

int ScaleId() {
    static const int id = Engine::Material::PropertyToID("_Scale");
    return id;
}
int MaxLengthId() {
    static const int id = Engine::Material::PropertyToID("_MaxLength");
    return id;
}

} // namespace

void PathPredictorTrainingWheels::Describe(Engine::TypeBuilder<PathPredictorTrainingWheels>& t) {
    t.Name("PathPredictorTrainingWheels");
    t.Requires<Engine::LineRenderer>();
    t.Field("cueRayLayerMask", &PathPredictorTrainingWheels::cueRayLayerMask);
    t.Field("cueBallRayLayerMask", &PathPredictorTrainingWheels::cueBallRayLayerMask);
    t.Field("cueBallLayerMask", &PathPredictorTrainingWheels::cueBallLayerMask);
    // The minimum is 0 because a negative count would keep the loop in GetPredictedBallPath from
    // running at all, leaving a path of just the ball's position.
    t.Field("maxBounces", &PathPredictorTrainingWheels::maxBounces, {.min = 0.0});
    t.Field("maxHorizontalDistanceToCueBall", &PathPredictorTrainingWheels::maxHorizontalDistanceToCueBall);
    t.Field("maxVerticalDistanceToCueBall", &PathPredictorTrainingWheels::maxVerticalDistanceToCueBall);
    t.Field("maxCueBallRollDistance", &PathPredictorTrainingWheels::maxCueBallRollDistance);
    t.Field("ballRadius", &PathPredictorTrainingWheels::ballRadius);
}

void PathPredictorTrainingWheels::OnEnable() {
    _lineRenderer = sceneObject().GetComponent<Engine::LineRenderer>();
}

float PathPredictorTrainingWheels::TransformScalar(float scalar) const {
    return transform().TransformVector({0, 0, scalar}).Magnitude();
}

void PathPredictorTrainingWheels::FindTableComponents() {
    // Both must be present to skip the search; if either is missing, both are looked up again on
    // the next step.
    if (_tableSurface && _cueTip)
        return;
    Engine::Scene& scene = sceneObject().scene();
    Engine::SceneObject* slate = scene.FindWithTag("TableSlate");
    Engine::SceneObject* tip = scene.FindWithTag("CueTip");
    _tableSurface = slate ? slate->GetComponent<Engine::Collider>() : nullptr;
    _cueTip = tip ? tip->GetComponent<Engine::MeshFilter>() : nullptr;
    if (_tableSurface && _cueTip) {
        _cueTipTransform = &_cueTip->transform();
        _cueTipMesh = _cueTip->sharedMesh;
    }
}

void PathPredictorTrainingWheels::UpdateScaledValues() {
    _scaledBallRadius = TransformScalar(ballRadius);
    _scaledMaxHorizontalDistanceToCueBall = TransformScalar(maxHorizontalDistanceToCueBall);
    _scaledMaxVerticalDistanceToCueBall = TransformScalar(maxVerticalDistanceToCueBall);
    _scaledMaxCueBallRollDistance = TransformScalar(maxCueBallRollDistance);
}

void PathPredictorTrainingWheels::OnPhysicsStep() {
    FindTableComponents();
    UpdateScaledValues();
    Engine::LineRenderer* line = _lineRenderer.Get();
    if (!line)
        return;
    // Emptied before the search, so a step that finds no cue ball shows no line rather than the
    // one from the step before.
    line->SetPositionCount(0);
    line->startWidth = _scaledBallRadius * 2;

    const std::optional<FindCueBallResult> found = FindCueBall();
    if (!found)
        return;
    line->SetPositions(
        GetPredictedBallPath(_scaledMaxCueBallRollDistance, found->CueDirection, *found->CueBallRigidbody));
    const std::shared_ptr<Engine::Material> material = line->material();
    material->SetFloat(ScaleId(), TransformScalar(1));
    material->SetFloat(MaxLengthId(), _scaledMaxCueBallRollDistance);
}

std::optional<FindCueBallResult> PathPredictorTrainingWheels::FindCueBall() const {
    Engine::Transform* tip = _cueTipTransform.Get();
    Engine::Collider* slate = _tableSurface.Get();
    if (!tip || !slate || !_cueTip || !_cueTipMesh)
        return std::nullopt;

    const Engine::Bounds meshBounds = _cueTipMesh->bounds();
    // The middle of the +z face of the mesh's bounds, in the tip's local space: with centre z 0.5
    // and extent 0.5 the point lies at z 1.
    const Engine::Vector3 front = meshBounds.center + Engine::Vector3{0, 0, meshBounds.extents.z};
    const Engine::Vector3 tipPoint = tip->TransformPoint(front);
    const Engine::Bounds slateBounds = slate->bounds();
    // Slate top plus one radius: a slate centred at 0.75 with a vertical extent of 0.05 and a ball
    // radius of 0.03 gives 0.83. Overlap and ray both start at this height, so they meet the ball
    // at its middle even when the cue is held higher or lower.
    const float ballCentreHeight = slateBounds.center.y + slateBounds.extents.y + _scaledBallRadius;
    const Engine::Vector3 corrected{tipPoint.x, ballCentreHeight, tipPoint.z};

    // The height limit is measured from the tip object's own position, not from the front point
    // computed above.
    if (std::fabs(tip->position().y - ballCentreHeight) > _scaledMaxVerticalDistanceToCueBall)
        return std::nullopt;

    const Engine::Vector3 direction = NormalizedOrZero(AlignedToXZPlane(tip->forward()));
    Engine::Rigidbody* ball = FindOverlappingCueBall(corrected);
    // The ray is cast only when the overlap finds nothing, so a ball touching the tip wins over
    // one further along.
    if (!ball)
        ball = FindPointedAtCueBall(corrected, direction);
    if (!ball)
        return std::nullopt;
    // The direction handed out has the scaled search distance as its length, not 1;
    // GetPredictedBallPath normalizes it again.
    return FindCueBallResult{direction * _scaledMaxHorizontalDistanceToCueBall, ball};
}

Engine::Rigidbody* PathPredictorTrainingWheels::FindOverlappingCueBall(
    const Engine::Vector3& heightCorrectedCueTipPosition) const {
    Engine::PhysicsWorld* world = Engine::PhysicsWorld::Of(runtime());
    if (!world)
        return nullptr;
    // There is room for a single collider and no tag is checked here, so cueBallLayerMask alone
    // decides what counts as the cue ball.
    std::array<Engine::Collider*, 1> hits{};
    if (world->OverlapSphere(heightCorrectedCueTipPosition, TransformScalar(0.1f), hits, cueBallLayerMask) ==
        0)
        return nullptr;
    return hits[0]->attachedRigidbody();
}

Engine::Rigidbody*
PathPredictorTrainingWheels::FindPointedAtCueBall(const Engine::Vector3& heightCorrectedCueTipPosition,
                                                  const Engine::Vector3& cueDirection) const {
    Engine::PhysicsWorld* world = Engine::PhysicsWorld::Of(runtime());
    if (!world)
        return nullptr;
    Engine::RaycastHit hit;
    if (!world->Raycast(heightCorrectedCueTipPosition, cueDirection, hit,
                        _scaledMaxHorizontalDistanceToCueBall, cueRayLayerMask))
        return nullptr;
    // If the hit reported is something else on cueRayLayerMask, the search ends without a ball; it
    // doesn't look further along the ray.
    if (!hit.transform || !hit.transform->sceneObject().CompareTag("CueBall"))
        return nullptr;
    return hit.rigidbody;
}

std::vector<Engine::Vector3>
PathPredictorTrainingWheels::GetPredictedBallPath(float maxDistance, Engine::Vector3 initialDirection,
                                                  const Engine::Rigidbody& ballRigidbody) const {
    Engine::Vector3 direction = NormalizedOrZero(initialDirection);
    Engine::Vector3 position = ballRigidbody.position();
    std::vector<Engine::Vector3> path{position};
    // Written as a negated comparison so that NaN also ends here, with the ball's position as the
    // only point.
    if (!(maxDistance > 0))
        return path;
    Engine::PhysicsWorld* world = Engine::PhysicsWorld::Of(runtime());
    if (!world)
        return path;

    // The budget counts contacts. With maxBounces 3 and three hits the path stops at the third
    // contact, four points in all. For 0 the budget is the largest int32, and the distance left is
    // what normally ends the loop.
    int budget = maxBounces == 0 ? std::numeric_limits<int32_t>::max() : maxBounces;
    while (budget > 0) {
        Engine::RaycastHit hit;
        if (!world->SphereCast(position, _scaledBallRadius, direction, hit, maxDistance,
                               cueBallRayLayerMask)) {
            path.push_back(position + direction * maxDistance);
            break;
        }
        // The hit distance is how far the sphere's centre travelled, so the new point is the
        // ball's centre at contact, not the point touched.
        position = position + direction * hit.distance;
        path.push_back(position);
        // Reflection about the contact normal: direction (0.6, 0, 0.8) against normal (-1, 0, 0)
        // has dot product -0.6 and becomes (-0.6, 0, 0.8).
        const Engine::Vector3 mirrored =
            direction - hit.normal * (2.0f * Engine::Vector3::Dot(direction, hit.normal));
        direction = NormalizedOrZero(AlignedToXZPlane(mirrored));
        // All segments share one length: from a maximum of 1, a hit after 0.4 leaves 0.6 for the
        // next cast.
        maxDistance -= hit.distance;
        --budget;
        if (!(maxDistance > 0))
            break;
    }
    return path;
}
