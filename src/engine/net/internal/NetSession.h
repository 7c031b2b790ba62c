#pragma once

#include "engine/net/NetPose.h"
#include "engine/net/NetworkManager.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Engine {

class NetHandovers;
class NetInbox;
class NetworkBehaviour;
class NetworkObject;
class NetworkVariableBase;
class Runtime;
class RuntimeService;
class SceneObject;
class Template;
class UdpTransport;

// A network manager's running session: the peer's role, the spawned objects and the clients, and every
// message the peer sends. The manager's public face forwards here; networked objects, behaviours and
// variables reach it through SessionOf. Engine-internal; runs on the manager's thread.
class NetSession {
public:
    enum class Role { None, Server, Host, Client };

    explicit NetSession(NetworkManager& manager);
    ~NetSession();

    // Joins the runtime's Input (receive) and Present (send) slots; Detach leaves them.
    void Attach(Runtime& runtime);
    void Detach();

    bool StartAs(Role role);
    // Stops the peer; destroyReplicas: copies made at run time go too, with their despawn callbacks.
    void Stop(bool destroyReplicas);

    Role role() const { return _role; }
    bool IsServer() const { return _role == Role::Server || _role == Role::Host; }
    bool IsHost() const { return _role == Role::Host; }
    bool IsListening() const { return _role != Role::None; }
    bool IsConnectedClient() const { return _role == Role::Host || (_role == Role::Client && _welcomed); }
    uint32_t localId() const { return _localId; }
    std::vector<uint32_t> ConnectedClientsIds() const;
    UdpTransport* transport() const;

    NetworkObject* FindSpawned(uint32_t id) const;
    std::vector<NetworkObject*> SpawnedObjects() const;
    NetworkObject* PlayerObject(uint32_t clientId) const;

    // What networked objects, behaviours and variables ask of their manager.
    void SpawnObject(NetworkObject& object, uint32_t owner, bool destroyWithScene);
    void DespawnObject(NetworkObject& object, bool destroy);
    void ChangeOwnership(NetworkObject& object, uint32_t owner);
    bool SetParent(NetworkObject& object, NetworkObject* parent, bool worldPositionStays);
    void VariableChanged(NetworkBehaviour& behaviour, int index);
    void SendRpc(NetworkBehaviour& behaviour, uint32_t id, bool toServer,
                 const std::vector<uint8_t>& payload);
    // The object is going: despawned everywhere when this is the server. callbacks: it can still run them.
    void ObjectDestroyed(NetworkObject& object, bool callbacks);

private:
    // The inbox and the handovers are this session's own halves: they read and change its state.
    friend class NetHandovers;
    friend class NetInbox;

    void SendTick();
    void ClientConnected(uint32_t client);
    void ClientDisconnected(uint32_t client);
    std::string PeerName(uint32_t peer) const;

    std::vector<uint8_t> SpawnMessage(NetworkObject& object, uint32_t client) const;
    void Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable = true);
    // To every remote client, optionally but one.
    void SendToClients(const std::vector<uint8_t>& bytes, bool reliable = true,
                       uint32_t except = NetworkManager::NoClient);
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

    NetworkManager& _manager;
    Role _role = Role::None;
    uint32_t _localId = NetworkManager::NoClient;
    bool _welcomed = false;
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

// The session behind a manager: the engine's way in from its networked objects, behaviours and variables.
NetSession& SessionOf(const NetworkManager& manager);

} // namespace Engine
