#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"
#include "engine/math/Ray.h"

#include <optional>

namespace Engine {

class Scene;
class SceneObject;

// The simulated headset of a desktop run: the scene object "MainCamera" (tag "MainCamera"), found in the
// scene or made there, whose world pose is the view. Yaw and pitch turn it (mouse), Move flies it (keys).
// Left-handed like the scene: the camera looks along its +z with +y up. Main thread only.
class ViewCamera {
public:
    static constexpr const char* ObjectName = "MainCamera";

    explicit ViewCamera(float fieldOfViewDegrees = 60) : _fieldOfView(fieldOfViewDegrees) {}

    // The camera object: the scene's "MainCamera" (by tag, then by name), else a new root object made
    // looking down at the origin from above and behind. Found again when the old one is destroyed.
    SceneObject& Object(Scene& scene);

    // Puts the camera at `position` looking at `target`.
    void LookAt(Scene& scene, const Vector3& position, const Vector3& target);
    // Turns by yaw (about world up) and pitch (about the camera's right), in degrees; pitch stays within
    // ±89 degrees.
    void Turn(Scene& scene, float yawDegrees, float pitchDegrees);
    // Moves along the camera's own axes (x right, y up, z forward), in metres.
    void Move(Scene& scene, const Vector3& local);

    float fieldOfView() const { return _fieldOfView; }
    void SetFieldOfView(float degrees) { _fieldOfView = degrees; }
    float nearPlane = 0.02f;
    float farPlane = 100.0f;

    // Column-major matrices for OpenGL: world to view, and view to clip for a window of that aspect.
    Matrix4x4 ViewMatrix(Scene& scene);
    Matrix4x4 ProjectionMatrix(float aspect) const;

    // The ray through window pixel (x, y) (0, 0 top left) of a window width × height.
    Ray ScreenRay(Scene& scene, float x, float y, float width, float height);
    // The window pixel of a world point, or none when it is behind the camera.
    std::optional<Vector2> WorldToScreen(Scene& scene, const Vector3& world, float width, float height);

private:
    Ref<SceneObject> _object;
    float _fieldOfView;
};

} // namespace Engine
