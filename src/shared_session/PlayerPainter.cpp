/*
 * Gives an avatar the material for its owner's role. On spawn the owner sends its role to the
 * server, which stores it and then has the clients paint; instances that are not the owner's also
 * paint at once from the value they hold.
 */
#include "shared_session/PlayerPainter.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/render/MeshRenderer.h"

namespace Networking {

void PlayerPainter::Describe(Engine::TypeBuilder<PlayerPainter>& t) {
    t.Name("Networking.PlayerPainter");
    t.Field("serverMaterial", &PlayerPainter::serverMaterial);
    t.Field("hostMaterial", &PlayerPainter::hostMaterial);
    t.Field("clientMaterial", &PlayerPainter::clientMaterial);
}

PlayerPainter::PlayerPainter() {
    RegisterServerRpc<PlayerType>(RegisterPlayerTypeServerRpcId, "RegisterPlayerTypeServerRpc", false,
                                  [this](const Engine::ServerRpcParams&, PlayerType type) {
                                      // Stored before the paint call goes out, because Paint reads
                                      // the role from the variable and not from the call.
                                      _playerType.SetValue(type);
                                      SendClientRpc(PaintPlayerClientRpcId);
                                  });
    RegisterClientRpc<>(PaintPlayerClientRpcId, "PaintPlayerClientRpc", [this] { Paint(); });
}

void PlayerPainter::OnNetworkSpawn() {
    if (!IsOwner()) {
        Paint();
        return;
    }
    // Host is tested first because a host is a server too; the other way round it would register
    // as Server.
    PlayerType type = IsHost() ? PlayerType::Host : IsServer() ? PlayerType::Server : PlayerType::Client;
    SendServerRpc(RegisterPlayerTypeServerRpcId, type);
}

void PlayerPainter::Paint() {
    auto* renderer = GetComponent<Engine::MeshRenderer>();
    if (!renderer) {
        Engine::Log::Error("PlayerPainter on '{0}': no MeshRenderer to paint; add one to the avatar",
                           sceneObject().Path());
        return;
    }
    switch (_playerType.Value()) {
    case PlayerType::Server:
        renderer->SetMaterials({serverMaterial});
        break;
    case PlayerType::Host:
        renderer->SetMaterials({hostMaterial});
        break;
    // Client is also the variable's initial value, so an avatar painted before its role is stored
    // gets the client material.
    default:
        renderer->SetMaterials({clientMaterial});
        break;
    }
}

} // namespace Networking
