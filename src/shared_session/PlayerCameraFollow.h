#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkBehaviour.h"

namespace Networking {

// Keeps the local player's avatar 0.25 m above the camera tagged "MainCamera", turned with the camera's
// heading only. Only the owner's instance follows: the others are placed by the owner's replicated pose,
// and moving them to this peer's own camera would fight it.
class PlayerCameraFollow : public Engine::NetworkBehaviour {
public:
    static constexpr float HeightAboveCamera = 0.25f;

    void OnUpdate() override;

    static void Describe(Engine::TypeBuilder<PlayerCameraFollow>& t);

private:
    Engine::Ref<Engine::SceneObject> _camera;
};

} // namespace Networking
