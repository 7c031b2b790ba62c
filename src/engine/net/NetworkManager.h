#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/net/NetPose.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class NetHandovers;
class NetInbox;
class NetworkBehaviour;
class NetworkObject;
class NetworkTransform;
class NetworkVariableBase;
class Runtime;
class RuntimeService;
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

    bool IsServer() const { return _role == Role::Server || _role == Role::Host; }
    bool IsHost() const { return _role == Role::Host; }
    bool IsClient() const { return _role == Role::Host || _role == Role::Client; }
    bool IsListening() const { return _role != Role::None; }
    // A client once the server has welcomed it; a server or host at once.
    bool IsConnectedClient() const;
    // 0 on a server or host; the id the server gave on a client (NoClient before that).
    uint32_t LocalClientId() const { return _localId; }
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
    // The rest is the engine's: its networked objects, behaviours and variables, and the inbox, call it.
    friend class NetHandovers;
    friend class NetInbox;
    friend class NetworkBehaviour;
    friend class NetworkObject;
    friend class NetworkVariableBase;

    void SpawnObject(NetworkObject& object, uint32_t owner, bool destroyWithScene);
    void DespawnObject(NetworkObject& object, bool destroy);
    void ChangeOwnership(NetworkObject& object, uint32_t owner);
    bool SetParent(NetworkObject& object, NetworkObject* parent, bool worldPositionStays);
    void VariableChanged(NetworkBehaviour& behaviour, int index);
    void SendRpc(NetworkBehaviour& behaviour, uint32_t id, bool toServer,
                 const std::vector<uint8_t>& payload);
    // The object is going: despawned everywhere when this is the server. callbacks: it can still run them.
    void ObjectDestroyed(NetworkObject& object, bool callbacks);

    enum class Role { None, Server, Host, Client };
    bool StartAs(Role role);
    void SendTick();
    void Stop(bool destroyReplicas);
    void ClientConnected(uint32_t client);
    void ClientDisconnected(uint32_t client);
    std::string PeerName(uint32_t peer) const;

    std::vector<uint8_t> SpawnMessage(NetworkObject& object, uint32_t client) const;
    void Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable = true);
    // To every remote client, optionally but one.
    void SendToClients(const std::vector<uint8_t>& bytes, bool reliable = true, uint32_t except = NoClient);
    bool CanRead(const NetworkObject& object, const NetworkVariableBase& variable, uint32_t client) const;
    // Index in [player template, network templates...], or -1.
    int TemplateIndex(const NetworkObject& object) const;
    const Template* TemplateAt(uint32_t index) const;
    void SpawnPlayer(uint32_t client);
    // Objects whose destroy is requested go at the frame's end, but what replaces them may be spawned now,
    // and a client may run physics between two datagrams: they are despawned first, so that no client
    // holds an object and its replacement at once.
    void DespawnLeaving();
    std::vector<uint8_t> OwnerChangeMessage(const NetworkObject& object, const NetPose& pose) const;
    void Unspawn(NetworkObject& object, bool callbacks);
    static NetPose LocalPose(const NetworkObject& object);
    static void SetLocalPose(NetworkObject& object, const NetPose& pose);
    // Destruction waits for the end of the frame, but what replaces a copy (a rebuilt table, a new
    // session's objects) is made at once: the copy leaves now, or this frame's physics steps would hold both.
    static void RetireCopy(SceneObject& object);

    Role _role = Role::None;
    uint32_t _localId = NoClient;
    bool _welcomed = false;
    std::shared_ptr<Template> _playerTemplate;
    std::vector<std::shared_ptr<Template>> _templates;
    float _tickRate = 30;
    float _rpcCooldown = 0.5f;
    float _handoverTimeout = 0.5f;
    std::unique_ptr<NetInbox> _inbox;
    std::unique_ptr<NetHandovers> _handovers;
    double _lastTick = -1e9;
    uint32_t _nextId = 1;
    std::map<uint32_t, NetworkObject*> _spawned;
    std::set<uint32_t> _retired; // despawned ids: late messages for them are no fault
    std::vector<uint32_t> _clients;
    std::map<uint32_t, uint32_t> _players; // client -> object id
    RuntimeService* _input = nullptr;
    RuntimeService* _present = nullptr;
    Runtime* _runtime = nullptr;
};

} // namespace Engine
