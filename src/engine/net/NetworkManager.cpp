/*
 * Gives game code a thin front to the session: starting, stopping and nearly all queries are
 * passed to the one NetSession the manager owns. The manager itself holds only the settings
 * registered in Describe. The session is built with the manager, tied to the runtime in OnCreate,
 * and stopped and detached in OnDestroy.
 */
#include "engine/net/NetworkManager.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/net/UdpTransport.h"
#include "engine/net/internal/NetSession.h"

namespace Engine {

NetSession& SessionOf(const NetworkManager& manager) {
    return *manager._session;
}

void NetworkManager::Describe(TypeBuilder<NetworkManager>& t) {
    t.Name("Engine.NetworkManager");
    t.Requires<UdpTransport>();
    t.Field("playerTemplate", &NetworkManager::_playerTemplate);
    t.Field("networkTemplates", &NetworkManager::_templates);
    t.Field("tickRate", &NetworkManager::_tickRate, AtLeast(1));
    t.Field("expensiveRpcCooldownSeconds", &NetworkManager::_rpcCooldown, AtLeast(0));
    t.Field("handoverTimeoutSeconds", &NetworkManager::_handoverTimeout, AtLeast(0));
}

// The session receives a reference to a manager still under construction. The runtime reaches it
// only later, through Attach in OnCreate.
NetworkManager::NetworkManager() : _session(std::make_unique<NetSession>(*this)) {}

// Defined here because the unique_ptr must see the complete NetSession to delete it; the header
// only forward-declares that type.
NetworkManager::~NetworkManager() = default;

void NetworkManager::OnCreate() {
    _session->Attach(runtime());
}

void NetworkManager::OnDestroy() {
    // The session is stopped while it is still attached to the runtime; keep this order.
    _session->Stop(false);
    _session->Detach();
}

bool NetworkManager::StartServer() {
    return _session->StartAs(NetSession::Role::Server);
}
bool NetworkManager::StartHost() {
    return _session->StartAs(NetSession::Role::Host);
}
bool NetworkManager::StartClient() {
    return _session->StartAs(NetSession::Role::Client);
}
void NetworkManager::Shutdown() {
    _session->Stop(true);
}

bool NetworkManager::IsServer() const {
    return _session->IsServer();
}
bool NetworkManager::IsHost() const {
    return _session->IsHost();
}
bool NetworkManager::IsClient() const {
    // A host is both server and client, so it answers true here; a pure server answers false.
    return _session->role() == NetSession::Role::Host || _session->role() == NetSession::Role::Client;
}
bool NetworkManager::IsListening() const {
    return _session->IsListening();
}
bool NetworkManager::IsConnectedClient() const {
    return _session->IsConnectedClient();
}
uint32_t NetworkManager::LocalClientId() const {
    return _session->localId();
}
std::vector<uint32_t> NetworkManager::ConnectedClientsIds() const {
    return _session->ConnectedClientsIds();
}
UdpTransport* NetworkManager::transport() const {
    return GetComponent<UdpTransport>();
}

NetworkObject* NetworkManager::FindSpawned(uint32_t id) const {
    return _session->FindSpawned(id);
}
std::vector<NetworkObject*> NetworkManager::SpawnedObjects() const {
    return _session->SpawnedObjects();
}
NetworkObject* NetworkManager::PlayerObject(uint32_t clientId) const {
    return _session->PlayerObject(clientId);
}

} // namespace Engine
