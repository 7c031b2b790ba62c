#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class NetSession;
class NetworkObject;
class Runtime;
class UdpTransport;

// Runs the local peer of a shared session for its runtime: as a server, a host (server and local client
// 0) or a client, over the UdpTransport on the same object. Receives in the runtime's Input slot and sends
// in its Present slot; everything runs on the runtime's thread.
//
// Every received message is checked (README.md): messages of another version, unknown kinds or RPC ids,
// wrong sizes, unknown objects and writes the sender has no right to are dropped with a warning naming
// the peer, and the session goes on.
class NetworkManager : public Behaviour {
public:
    static constexpr uint32_t ServerClientId = 0;
    static constexpr uint32_t NoClient = 0xFFFFFFFFu;

    static void Describe(TypeBuilder<NetworkManager>& t);
    // The manager of `runtime`'s scene, or null.
    static NetworkManager* Of(Runtime& runtime);
    ~NetworkManager() override;

    // Each returns whether the peer started; a running session is not stopped first (false and an error).
    bool StartServer();
    bool StartHost();
    bool StartClient();
    // Stops the peer; messages already queued are still sent (see UdpTransport::Shutdown).
    void Shutdown();

    bool IsServer() const;
    bool IsHost() const;
    bool IsClient() const;
    bool IsListening() const;
    // A client once the server has welcomed it; a server or host at once.
    bool IsConnectedClient() const;
    // 0 on a server or host; the id the server gave on a client (NoClient before that).
    uint32_t LocalClientId() const;
    // On the server: every connected client, the host's own 0 first. On a client: its own id.
    std::vector<uint32_t> ConnectedClientsIds() const;
    UdpTransport* transport() const;

    // Spawned for every connecting client and for the host, owned by that client.
    const std::shared_ptr<Template>& playerTemplate() const { return _playerTemplate; }
    void SetPlayerTemplate(std::shared_ptr<Template> t) { _playerTemplate = std::move(t); }
    // The templates that may be spawned at run time; every peer lists the same ones in the same order.
    const std::vector<std::shared_ptr<Template>>& networkTemplates() const { return _templates; }
    void AddNetworkTemplate(std::shared_ptr<Template> t) { _templates.push_back(std::move(t)); }
    // Transform sends per second.
    float tickRate() const { return _tickRate; }
    void SetTickRate(float rate) { _tickRate = rate; }
    // Seconds a client waits between two accepted calls of one expensive server RPC (ServerRpcOptions).
    float expensiveRpcCooldownSeconds() const { return _rpcCooldown; }
    void SetExpensiveRpcCooldownSeconds(float seconds) { _rpcCooldown = seconds; }
    // Seconds the server waits for a previous owner's final pose before it completes the handover from
    // its own latest pose, under a new epoch.
    float handoverTimeoutSeconds() const { return _handoverTimeout; }
    void SetHandoverTimeoutSeconds(float seconds) { _handoverTimeout = seconds; }

    NetworkObject* FindSpawned(uint32_t id) const;
    std::vector<NetworkObject*> SpawnedObjects() const;
    NetworkObject* PlayerObject(uint32_t clientId) const;

    std::vector<std::function<void(uint32_t clientId)>> onClientConnected;
    std::vector<std::function<void(uint32_t clientId)>> onClientDisconnected;

    NetworkManager();
    void OnCreate() override;
    void OnDestroy() override;

private:
    // The session itself is the engine's (internal/NetSession.h): its networked objects reach it there.
    friend NetSession& SessionOf(const NetworkManager& manager);

    std::shared_ptr<Template> _playerTemplate;
    std::vector<std::shared_ptr<Template>> _templates;
    float _tickRate = 30;
    float _rpcCooldown = 0.5f;
    float _handoverTimeout = 0.5f;
    std::unique_ptr<NetSession> _session;
};

} // namespace Engine
