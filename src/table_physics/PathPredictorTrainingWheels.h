#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Vector3.h"
#include "engine/physics/LayerMask.h"
#include "table_physics/FindCueBallResult.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace Engine {
class LineRenderer;
class Mesh;
class Collider;
class MeshFilter;
class Rigidbody;
class Transform;
} // namespace Engine

// The aiming aid. Every physics step it looks for the cue ball in front of the object tagged "CueTip"
// (touching the tip, or pointed at horizontally), predicts the path the ball would roll along the cue's
// horizontal direction, bouncing off what a sphere cast meets, and shows it on the line renderer of its
// object, as wide as the ball. Lengths are given at scale 1 and follow this object's world scale (z axis).
// The line's material gets "_Scale" (the world scale) and "_MaxLength" (the scaled path length).
// Main thread only.
class PathPredictorTrainingWheels : public Engine::Behaviour {
public:
    void OnEnable() override;
    void OnPhysicsStep() override;

    // World points of the predicted path, the ball's position first: one per contact, and an end point
    // where the length runs out or a cast misses.
    std::vector<Engine::Vector3> GetPredictedBallPath(float maxDistance, Engine::Vector3 initialDirection,
                                                      const Engine::Rigidbody& ballRigidbody) const;
    std::optional<FindCueBallResult> FindCueBall() const;
    Engine::Rigidbody* FindOverlappingCueBall(const Engine::Vector3& heightCorrectedCueTipPosition) const;
    Engine::Rigidbody* FindPointedAtCueBall(const Engine::Vector3& heightCorrectedCueTipPosition,
                                            const Engine::Vector3& cueDirection) const;

    static void Describe(Engine::TypeBuilder<PathPredictorTrainingWheels>& t);

    uint32_t cueRayLayerMask = Engine::LayerMask::Nothing;
    uint32_t cueBallRayLayerMask = Engine::LayerMask::Nothing;
    uint32_t cueBallLayerMask = Engine::LayerMask::Nothing;
    // Number of bounces after which to stop predicting path. Set to 0 for unlimited.
    int32_t maxBounces = 3;
    float maxHorizontalDistanceToCueBall = 1;
    float maxVerticalDistanceToCueBall = 0.5f;
    float maxCueBallRollDistance = 1;
    float ballRadius = 0.028575f;

private:
    float TransformScalar(float scalar) const;
    void FindTableComponents();
    void UpdateScaledValues();

    Engine::Ref<Engine::Collider> _tableSurface;
    Engine::Ref<Engine::MeshFilter> _cueTip;
    Engine::Ref<Engine::Transform> _cueTipTransform;
    std::shared_ptr<Engine::Mesh> _cueTipMesh;
    Engine::Ref<Engine::LineRenderer> _lineRenderer;

    float _scaledBallRadius = 0;
    float _scaledMaxHorizontalDistanceToCueBall = 0;
    float _scaledMaxVerticalDistanceToCueBall = 0;
    float _scaledMaxCueBallRollDistance = 0;
};
