/*
 * Moves the avatar above the tagged camera on each update. The camera is searched for until one is
 * found, then kept.
 */
#include "shared_session/PlayerCameraFollow.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/math/Quaternion.h"

namespace Networking {

void PlayerCameraFollow::Describe(Engine::TypeBuilder<PlayerCameraFollow>& t) {
    t.Name("Networking.PlayerCameraFollow");
}

void PlayerCameraFollow::OnUpdate() {
    // Ownership counts only once the object is spawned; before that it follows the camera too.
    if (IsSpawned() && !IsOwner())
        return;
    if (!_camera) {
        _camera = Engine::Ref<Engine::SceneObject>(sceneObject().scene().FindWithTag("MainCamera"));
        if (!_camera)
            return;
    }
    Engine::Transform& camera = _camera->transform();
    Engine::Transform& self = transform();
    self.SetPosition(camera.position() + Engine::Vector3(0, HeightAboveCamera, 0));
    Engine::Vector3 own = self.eulerAngles();
    // Only y comes from the camera: own angles (0, 10, 0) and camera angles (30, 90, 5) give (0,
    // 90, 0).
    self.SetRotation(Engine::Quaternion::Euler(own.x, camera.eulerAngles().y, own.z));
}

} // namespace Networking
