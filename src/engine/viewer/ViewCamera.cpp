/*
 * Keeps the view's pose in a scene object's transform and derives from it the matrices and rays
 * for drawing and picking. Every method given a scene goes through Object, so even reading the
 * view matrix may add the camera to the scene. ScreenRay and WorldToScreen undo each other: both
 * count pixels from the top left and use the same vertical field of view.
 */
#include "engine/viewer/ViewCamera.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/math/Mathf.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector4.h"

#include <algorithm>
#include <cmath>

namespace Engine {

SceneObject& ViewCamera::Object(Scene& scene) {
    // The remembered object counts only while it is alive and in the scene asked about; otherwise
    // the search starts afresh.
    if (SceneObject* found = _object.Get(); found && &found->scene() == &scene)
        return *found;
    SceneObject* object = scene.FindWithTag(ObjectName);
    if (!object)
        object = scene.Find(ObjectName);
    if (!object) {
        object = &scene.CreateObject(ObjectName);
        object->SetTag(ObjectName);
        const Vector3 position{0, 2.2f, -2.4f};
        object->transform().SetPositionAndRotation(position,
                                                   Quaternion::LookRotation(Vector3::zero() - position));
    }
    _object = object;
    return *object;
}

void ViewCamera::LookAt(Scene& scene, const Vector3& position, const Vector3& target) {
    Vector3 forward = target - position;
    // With position and target all but equal there is no direction to normalise, so the camera
    // looks along +z.
    if (forward.Magnitude() < 1e-6f)
        forward = Vector3::forward();
    // Straight down has no yaw of its own: keep the picture's top towards +z.
    const Vector3 up = std::abs(forward.Normalized().y) > 0.999f ? Vector3::forward() : Vector3::up();
    Object(scene).transform().SetPositionAndRotation(position, Quaternion::LookRotation(forward, up));
}

void ViewCamera::Turn(Scene& scene, float yawDegrees, float pitchDegrees) {
    Transform& t = Object(scene).transform();
    const Vector3 forward = t.forward();
    float yaw = std::atan2(forward.x, forward.z) * Mathf::Rad2Deg;
    // Positive pitch looks down, hence the minus. The clamp keeps rounding just past 1 from making
    // asin return NaN.
    float pitch = -std::asin(std::clamp(forward.y, -1.0f, 1.0f)) * Mathf::Rad2Deg;
    yaw += yawDegrees;
    // At 90 degrees forward.x and forward.z vanish and the next call could not read the yaw back.
    // From 85, a turn of 10 stops at 89.
    pitch = std::clamp(pitch + pitchDegrees, -89.0f, 89.0f);
    t.SetRotation(Quaternion::Euler(pitch, yaw, 0));
}

void ViewCamera::Move(Scene& scene, const Vector3& local) {
    Transform& t = Object(scene).transform();
    t.SetPosition(t.position() + t.rotation() * local);
}

Matrix4x4 ViewCamera::ViewMatrix(Scene& scene) {
    const Transform& t = Object(scene).transform();
    return Matrix4x4::TRS(t.position(), t.rotation(), Vector3::one()).Inverse();
}

Matrix4x4 ViewCamera::ProjectionMatrix(float aspect) const {
    // Left-handed view space (looking along +z) into OpenGL's clip space (depth -1 at near, +1 at far).
    const float f = 1.0f / std::tan(_fieldOfView * Mathf::Deg2Rad * 0.5f);
    Matrix4x4 p = Matrix4x4::Zero();
    p(0, 0) = f / std::max(aspect, 1e-6f);
    p(1, 1) = f;
    // These two terms give clip z = -near at view depth near and +far at depth far; divided by w,
    // which is the depth itself, that is -1 and +1.
    p(2, 2) = (farPlane + nearPlane) / (farPlane - nearPlane);
    p(2, 3) = -2.0f * farPlane * nearPlane / (farPlane - nearPlane);
    p(3, 2) = 1.0f;
    return p;
}

Ray ViewCamera::ScreenRay(Scene& scene, float x, float y, float width, float height) {
    const Transform& t = Object(scene).transform();
    const float tanHalf = std::tan(_fieldOfView * Mathf::Deg2Rad * 0.5f);
    const float aspect = width / std::max(height, 1.0f);
    // Pixels become offsets on a plane one unit ahead. In an 800 wide window x = 400 gives 0, the
    // centre, and x = 800 gives tanHalf * aspect, the right edge.
    const float nx = (2.0f * x / std::max(width, 1.0f) - 1.0f) * tanHalf * aspect;
    const float ny = (1.0f - 2.0f * y / std::max(height, 1.0f)) * tanHalf;
    return Ray{t.position(), (t.rotation() * Vector3{nx, ny, 1}).Normalized()};
}

std::optional<Vector2> ViewCamera::WorldToScreen(Scene& scene, const Vector3& world, float width,
                                                 float height) {
    const Matrix4x4 clip = ProjectionMatrix(width / std::max(height, 1.0f)) * ViewMatrix(scene);
    const Vector4 c = clip * Vector4(world.x, world.y, world.z, 1);
    // w is the depth in front of the camera. The cut at half the near plane, 0.01 by default,
    // drops points behind and keeps the division below away from zero.
    if (c.w <= nearPlane * 0.5f)
        return std::nullopt;
    return Vector2{(c.x / c.w * 0.5f + 0.5f) * width, (0.5f - c.y / c.w * 0.5f) * height};
}

} // namespace Engine
