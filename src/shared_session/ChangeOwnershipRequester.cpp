/*
 * Carries a peer's request to the server, which hands over the network objects found under the
 * object tagged "TableHolder". RequestOwnership is the sending end and GiveTableTo the receiving
 * one, joined by the RPC id registered in the constructor.
 */
#include "shared_session/ChangeOwnershipRequester.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkObject.h"

namespace Networking {

void ChangeOwnershipRequester::Describe(Engine::TypeBuilder<ChangeOwnershipRequester>& t) {
    t.Name("Networking.ChangeOwnershipRequester");
    t.Method("RequestOwnership", &ChangeOwnershipRequester::RequestOwnership);
}

ChangeOwnershipRequester::ChangeOwnershipRequester() {
    // The new owner is the sender given in the RPC's parameters, so the request carries no
    // arguments.
    RegisterServerRpc<>(RequestOwnershipServerRpcId, "RequestOwnershipServerRpc", false,
                        [this](const Engine::ServerRpcParams& p) { GiveTableTo(p.senderClientId); });
}

void ChangeOwnershipRequester::RequestOwnership() {
    SendServerRpc(RequestOwnershipServerRpcId);
}

void ChangeOwnershipRequester::GiveTableTo(uint32_t clientId) {
    Engine::Log::Info("Server received RequestOwnership");
    Engine::SceneObject* holder = sceneObject().scene().FindWithTag("TableHolder");
    if (!holder)
        return;
    for (auto* n : holder->GetComponentsInChildren<Engine::NetworkObject>(true))
        n->ChangeOwnership(clientId);
}

} // namespace Networking
