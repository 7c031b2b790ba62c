/*
 * Gives a behaviour its view of the network and its way to send RPCs. Role questions go to the
 * runtime's NetworkManager, and ownership and spawn questions to the nearest NetworkObject; both
 * are looked up on each call, so the answers follow a change of parent. Without a manager or
 * network object, the yes-or-no questions answer false.
 */
#include "engine/net/NetworkBehaviour.h"

#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/Scene.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/internal/NetSession.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkVariableBase.h"

namespace Engine {

NetworkObject* NetworkBehaviour::networkObject() const {
    return GetComponentInParent<NetworkObject>();
}

NetworkManager* NetworkBehaviour::networkManager() const {
    return NetworkManager::Of(sceneObject().scene().runtime());
}

bool NetworkBehaviour::IsServer() const {
    auto* m = networkManager();
    return m && m->IsServer();
}
bool NetworkBehaviour::IsHost() const {
    auto* m = networkManager();
    return m && m->IsHost();
}
bool NetworkBehaviour::IsClient() const {
    auto* m = networkManager();
    return m && m->IsClient();
}
bool NetworkBehaviour::IsOwner() const {
    auto* o = networkObject();
    return o && o->IsOwner();
}
bool NetworkBehaviour::IsSpawned() const {
    auto* o = networkObject();
    return o && o->IsSpawned();
}
uint32_t NetworkBehaviour::OwnerClientId() const {
    auto* o = networkObject();
    return o ? o->OwnerClientId() : NetworkManager::ServerClientId;
}

// The pointer stays valid while further RPCs are added, since a std::map does not move its
// entries.
const NetworkBehaviour::Rpc* NetworkBehaviour::FindRpc(uint32_t id) const {
    auto it = _rpcs.find(id);
    return it == _rpcs.end() ? nullptr : &it->second;
}

// Returns the index that names the variable on the wire, so variables must be added in the same
// order on each peer. The pointer is kept without ownership.
int NetworkBehaviour::AddVariable(NetworkVariableBase* variable) {
    _variables.push_back(variable);
    return static_cast<int>(_variables.size()) - 1;
}

void NetworkBehaviour::AddRpc(uint32_t id, Rpc rpc) {
    // Without this check, emplace would silently keep the first handler and drop the second.
    ENGINE_ASSERT(_rpcs.find(id) == _rpcs.end(), "an RPC id is registered twice on one networked behaviour");
    _rpcs.emplace(id, std::move(rpc));
}

void NetworkBehaviour::SendRpc(uint32_t id, bool toServer, const std::vector<uint8_t>& payload) {
    const Rpc* rpc = FindRpc(id);
    ENGINE_ASSERT(rpc != nullptr, "sending an RPC id that this behaviour never registered");
    ENGINE_ASSERT(rpc->toServer == toServer, "a server RPC sent as a client RPC or the other way round");
    NetworkManager* manager = networkManager();
    // Being spawned also proves that a network object exists, which the session's SendRpc uses
    // without a check of its own.
    if (!manager || !IsSpawned()) {
        Log::Error("{0} on '{1}': not sent, the object is not spawned", rpc->name, sceneObject().Path());
        return;
    }
    SessionOf(*manager).SendRpc(*this, id, toServer, payload);
}

} // namespace Engine
