#pragma once

#include "engine/core/reflection/TypeBuilder.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkVariable.h"
#include "engine/render/Material.h"
#include "shared_session/PlayerType.h"

#include <cstdint>
#include <memory>

namespace Networking {

// Colours an avatar by the role of its peer. The owner tells the server its role; the server stores it in
// `_playerType` (replicated, late joiners included) and has every client paint the avatar.
class PlayerPainter : public Engine::NetworkBehaviour {
public:
    static constexpr uint32_t RegisterPlayerTypeServerRpcId = 516985854u;
    static constexpr uint32_t PaintPlayerClientRpcId = 669359879u;

    std::shared_ptr<Engine::Material> serverMaterial;
    std::shared_ptr<Engine::Material> hostMaterial;
    std::shared_ptr<Engine::Material> clientMaterial;

    PlayerPainter();

    // Non-owners paint from the replicated role; the owner registers its role with the server.
    void OnNetworkSpawn() override;

    PlayerType playerType() const { return _playerType.Value(); }

    static void Describe(Engine::TypeBuilder<PlayerPainter>& t);

private:
    // The avatar's mesh renderer gets one material, the one for the replicated role.
    void Paint();
    // On the server: the role is set once, by the avatar's owner, to a defined PlayerType.
    void Register(uint32_t sender, PlayerType type);

    bool _registered = false; // server side

    Engine::NetworkVariable<PlayerType> _playerType{this, "_playerType", PlayerType::Client,
                                                    Engine::NetworkVariableReadPermission::Everyone,
                                                    Engine::NetworkVariableWritePermission::Server};
};

} // namespace Networking
