/*
 * Passes an avatar's role from its owner to the server and back out as a material. On spawn the
 * owner sends its role, Register checks and stores it, and a client call then runs Paint. Paint
 * takes the role from the replicated variable and not from the call, so the same method serves
 * peers that join later.
 */
#include "shared_session/PlayerPainter.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/render/MeshRenderer.h"
#include "shared_session/SessionState.h"

namespace Networking {

void PlayerPainter::Describe(Engine::TypeBuilder<PlayerPainter>& t) {
    t.Name("Networking.PlayerPainter");
    t.Field("serverMaterial", &PlayerPainter::serverMaterial);
    t.Field("hostMaterial", &PlayerPainter::hostMaterial);
    t.Field("clientMaterial", &PlayerPainter::clientMaterial);
}

PlayerPainter::PlayerPainter() {
    RegisterServerRpc<PlayerType>(
        RegisterPlayerTypeServerRpcId, "RegisterPlayerTypeServerRpc", false,
        [this](const Engine::ServerRpcParams& p, PlayerType type) { Register(p.senderClientId, type); });
    RegisterClientRpc<>(PaintPlayerClientRpcId, "PaintPlayerClientRpc", [this] { Paint(); });
}

// The checks run in order and the last refusal reason tested applies only if the earlier ones
// passed. The flag is needed because the variable starts as Client, so its value alone cannot tell
// a registered client from an unregistered avatar.
void PlayerPainter::Register(uint32_t sender, PlayerType type) {
    const char* refusal = nullptr;
    if (sender != OwnerClientId())
        refusal = "only the avatar's owner sets its role";
    else if (_registered)
        refusal = "the role is set once";
    else if (type != PlayerType::Server && type != PlayerType::Host && type != PlayerType::Client)
        refusal = "not a PlayerType (0 Server, 1 Host, 2 Client)";
    if (refusal) {
        // insert().second is true only for a sender not yet in the set, which lives in the session
        // state and so limits the warnings per client, not per avatar.
        if (SessionState::Of(runtime()).roleRefusalsLogged.insert(sender).second)
            Engine::Log::Warning("PlayerPainter: refused RegisterPlayerTypeServerRpc({0}) from client {1} for "
                                 "the avatar of client {2}: {3}; further refusals from it are not logged",
                                 static_cast<int32_t>(type), sender, OwnerClientId(), refusal);
        return;
    }
    // The role is stored before the call goes out because Paint reads it from the variable.
    _registered = true;
    _playerType.SetValue(type);
    SendClientRpc(PaintPlayerClientRpcId);
}

void PlayerPainter::OnNetworkSpawn() {
    if (!IsOwner()) {
        Paint();
        return;
    }
    // Host is tested before server, since a host is a server too and would otherwise register as
    // Server.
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
    // Also covers an avatar whose role has not arrived yet, as the variable starts as Client.
    default:
        renderer->SetMaterials({clientMaterial});
        break;
    }
}

} // namespace Networking
