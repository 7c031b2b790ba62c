/*
 * Runs one peer's network session: it starts and stops the role, keeps the table of spawned
 * objects and turns local changes into wire messages. Once attached, the runtime drives it from
 * two slots: Input hands arrived messages to the inbox, and Present sends poses and flushes the
 * transport. Spawning enters an object in _spawned under a fresh id, and the despawn paths go
 * through Unspawn, which takes it out again and remembers the id in _retired. Server code tells
 * the clients in _clients about each change, while a client sends its own changes to the server
 * once _welcomed is set. StartAs needs an earlier Attach, because the session works through
 * _runtime.
 */
#include "engine/net/internal/NetSession.h"

#include "engine/core/runtime/RuntimeInvoke.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/objects/Transform.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkTransform.h"
#include "engine/net/NetworkVariableBase.h"
#include "engine/net/UdpTransport.h"
#include "engine/net/internal/NetHandovers.h"
#include "engine/net/internal/NetInbox.h"
#include "engine/net/internal/NetPoseReplica.h"
#include "engine/net/internal/NetWire.h"

#include <algorithm>

namespace Engine {

namespace {
// Adapts a callback to a runtime slot and carries the manager with it. The same class fills both
// slots, so NetworkManager::Of gets the same manager whichever of the two instances the lookup
// finds.
class ManagerService : public RuntimeService {
public:
    ManagerService(Slot slot, NetworkManager* owner, std::function<void()> run)
        : RuntimeService(slot), manager(owner), _run(std::move(run)) {}
    void RunSlot(Runtime&) override { _run(); }
    NetworkManager* manager;

private:
    std::function<void()> _run;
};

// The position in the object's behaviour list is what names a behaviour on the wire, so that list
// has to come out in the same order on both peers. Gives -1 when the behaviour is not in it.
int BehaviourIndex(const NetworkObject& object, const NetworkBehaviour& behaviour) {
    auto all = object.NetworkBehaviours();
    auto it = std::find(all.begin(), all.end(), &behaviour);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

// The search starts at the parent, because GetComponentInParent also looks at the object it is
// called on and would otherwise return this very object as its own parent.
NetworkObject* NetworkParent(const NetworkObject& object) {
    SceneObject* parent = object.sceneObject().parent();
    return parent ? parent->GetComponentInParent<NetworkObject>() : nullptr;
}

constexpr uint32_t ServerClientId = NetworkManager::ServerClientId;
constexpr uint32_t NoClient = NetworkManager::NoClient;

} // namespace

// Destroy takes effect only at the end of the frame, so the copy is switched off first and does
// not stay active until then.
void NetSession::RetireCopy(SceneObject& object) {
    object.SetActive(false);
    Destroy(object);
}

NetworkManager* NetworkManager::Of(Runtime& runtime) {
    auto* service = runtime.FindService<ManagerService>();
    return service ? service->manager : nullptr;
}

NetSession::NetSession(NetworkManager& manager)
    : _manager(manager), _inbox(std::make_unique<NetInbox>(*this)),
      _handovers(std::make_unique<NetHandovers>(*this)) {}

// Clears the back pointers so that objects outliving the session do not point at a manager that is
// going away. No callbacks run and no despawn messages are sent here; that is the work of Stop.
NetSession::~NetSession() {
    for (auto& [id, object] : _spawned)
        object->_manager = nullptr;
    _spawned.clear();
    Detach();
}

void NetSession::Attach(Runtime& runtime) {
    _runtime = &runtime;
    _input = &_runtime->AddService(std::make_unique<ManagerService>(RuntimeService::Slot::Input, &_manager,
                                                                    [this] { _inbox->Receive(); }));
    _present = &_runtime->AddService(
        std::make_unique<ManagerService>(RuntimeService::Slot::Present, &_manager, [this] { SendTick(); }));
}

// Both services are added and removed as a pair, so _input stands for the two. Clearing the
// pointers makes a second call, such as the one from the destructor, do nothing.
void NetSession::Detach() {
    if (_runtime && _input) {
        _runtime->RemoveService(*_input);
        _runtime->RemoveService(*_present);
        _input = _present = nullptr;
    }
}

UdpTransport* NetSession::transport() const {
    return _manager.transport();
}

// A server returns its full list, which includes ServerClientId on a host. A client knows only
// itself, and only after its welcome; before that the result is empty.
std::vector<uint32_t> NetSession::ConnectedClientsIds() const {
    if (IsServer())
        return _clients;
    if (_role == Role::Client && _welcomed)
        return {_localId};
    return {};
}

NetworkObject* NetSession::FindSpawned(uint32_t id) const {
    auto it = _spawned.find(id);
    return it == _spawned.end() ? nullptr : it->second;
}

std::vector<NetworkObject*> NetSession::SpawnedObjects() const {
    std::vector<NetworkObject*> out;
    for (auto& [id, object] : _spawned)
        out.push_back(object);
    return out;
}

// _players stores ids rather than pointers, so the lookup passes through _spawned and gives null
// once the player object is no longer spawned.
NetworkObject* NetSession::PlayerObject(uint32_t clientId) const {
    auto it = _players.find(clientId);
    return it == _players.end() ? nullptr : FindSpawned(it->second);
}

// Starts the transport before touching any session state, so a failed start leaves the role at
// None and can be tried again. A client returns early with no id and waits for its welcome; a
// server or host goes on to spawn what the scene already holds.
bool NetSession::StartAs(Role role) {
    ENGINE_ASSERT(_runtime != nullptr, "the NetworkManager was never created in a scene");
    if (_role != Role::None) {
        Log::Error("NetworkManager on '{0}': already running; shut it down before starting again",
                   _manager.sceneObject().Path());
        return false;
    }
    UdpTransport* t = transport();
    if (!t) {
        Log::Error("NetworkManager on '{0}': no UdpTransport on the same object; add one",
                   _manager.sceneObject().Path());
        return false;
    }
    if (!(role == Role::Client ? t->StartClient() : t->StartServer()))
        return false;
    Runtime::ActiveScope scope(*_runtime);
    _role = role;
    _retired.clear();
    _clients.clear();
    _players.clear();
    // Far enough in the past that the first SendTick of the new session is due at once, whatever
    // the clock reads.
    _lastTick = -1e9;
    if (role == Role::Client) {
        _localId = NoClient;
        _welcomed = false;
        return true;
    }
    _localId = ServerClientId;
    _welcomed = true;
    // The host is listed as a client of itself, under the server's id. The sending loops therefore
    // have to skip that id.
    if (role == Role::Host)
        _clients.push_back(ServerClientId);
    // Objects are collected first and spawned afterwards, since OnNetworkSpawn may run code that
    // changes the hierarchy while it is being visited.
    std::vector<NetworkObject*> placed;
    _runtime->scene().VisitHierarchy(
        [&](SceneObject& o) {
            // A copy from the last session still waiting for its end-of-frame destroy is not placed.
            for (NetworkObject* n : o.GetComponents<NetworkObject>())
                if (!n->IsSpawned() && !o.IsDestroyRequested())
                    placed.push_back(n);
        },
        true);
    for (NetworkObject* n : placed) {
        // Must be set before SpawnObject: it lifts the need for a matching template and makes the
        // spawn message name the object by its scene path.
        n->_sceneObject = true;
        SpawnObject(*n, ServerClientId, true);
    }
    if (role == Role::Host) {
        SpawnPlayer(ServerClientId);
        for (auto& listener : _manager.onClientConnected)
            listener(ServerClientId);
    }
    return true;
}

// Ends the session locally, without sending a Despawn for each object. The role is reset only
// after the objects are unspawned, so OnNetworkDespawn still sees the role it ran under. With
// destroyReplicas false, neither the callbacks run nor are copies destroyed.
void NetSession::Stop(bool destroyReplicas) {
    if (_role == Role::None)
        return;
    Runtime::ActiveScope scope(*_runtime);
    // Copies made at run time go with the session on every peer, the server's own included, so that a
    // new start does not find the last session's objects lying around; objects placed in the scene stay.
    for (auto& [id, object] : std::map<uint32_t, NetworkObject*>(_spawned)) {
        Unspawn(*object, destroyReplicas);
        if (destroyReplicas && !object->_sceneObject)
            RetireCopy(object->sceneObject());
    }
    if (UdpTransport* t = transport())
        t->Shutdown();
    _role = Role::None;
    _localId = NoClient;
    _welcomed = false;
    _clients.clear();
    _players.clear();
    _retired.clear();
    _inbox->Clear();
}

// --- sending ---------------------------------------------------------------------------------------------

void NetSession::Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable) {
    if (UdpTransport* t = transport())
        t->Send(peer, bytes, reliable);
}

// Sends to the remote clients only: a host's own entry has no connection behind it, and except
// lets the caller leave out one more client.
void NetSession::SendToClients(const std::vector<uint8_t>& bytes, bool reliable, uint32_t except) {
    for (uint32_t c : _clients)
        if (c != ServerClientId && c != except)
            Send(c, bytes, reliable);
}

// A variable that is not readable by everyone goes to the owning client alone, so the answer can
// change when ownership does.
bool NetSession::CanRead(const NetworkObject& object, const NetworkVariableBase& variable,
                         uint32_t client) const {
    return variable.readPermission() == NetworkVariableReadPermission::Everyone || object._owner == client;
}

// Finds the template by the object's current name, so a copy renamed before its spawn no longer
// matches. Index 0 is the player template and list entry i becomes i + 1: with networkTemplates A
// and B, an object named B gives 2. The player template wins over a list entry of the same name,
// and the first of two equal names wins within the list.
int NetSession::TemplateIndex(const NetworkObject& object) const {
    const std::string& name = object.sceneObject().name();
    if (_manager.playerTemplate() && _manager.playerTemplate()->name() == name)
        return 0;
    const auto& templates = _manager.networkTemplates();
    for (size_t i = 0; i < templates.size(); ++i)
        if (templates[i] && templates[i]->name() == name)
            return static_cast<int>(i) + 1;
    return -1;
}

// The inverse of TemplateIndex. With two list entries, index 2 reads templates[1], while index 3
// exceeds the size and gives null. An empty slot gives null as well, so callers have to check the
// result.
const Template* NetSession::TemplateAt(uint32_t index) const {
    if (index == 0)
        return _manager.playerTemplate().get();
    const auto& templates = _manager.networkTemplates();
    return index <= templates.size() ? templates[index - 1].get() : nullptr;
}

// With a NetworkTransform the pose comes from its latest known state instead of the scene
// transform, which may show something else at that moment.
NetPose NetSession::LocalPose(const NetworkObject& object) {
    if (NetworkTransform* nt = object.networkTransform())
        return nt->LatestPose();
    const Transform& t = object.transform();
    return {t.localPosition(), t.localRotation(), t.localScale()};
}

void NetSession::SetLocalPose(NetworkObject& object, const NetPose& pose) {
    Transform& t = object.transform();
    t.SetLocalPosition(pose.position);
    t.SetLocalRotation(pose.rotation);
    t.SetLocalScale(pose.scale);
}

// Builds the message for one particular client, because the variables it may read depend on who it
// is. The bytes must not be reused for another client.
std::vector<uint8_t> NetSession::SpawnMessage(NetworkObject& object, uint32_t client) const {
    Wire::Spawn m;
    m.id = object._id;
    m.owner = object._owner;
    m.epoch = object._epoch;
    m.flags = (object._destroyWithScene ? Wire::DestroyWithScene : 0) |
              (object._sceneObject ? Wire::PlacedInScene : 0);
    if (object._sceneObject)
        m.path = object.sceneObject().Path();
    else
        m.templateIndex = static_cast<uint32_t>(TemplateIndex(object));
    NetworkObject* parent = NetworkParent(object);
    // Parent id 0 covers both having no networked parent and having one that is not spawned yet.
    m.parentId = parent && parent->_spawned ? parent->_id : 0;
    m.pose = LocalPose(object);
    for (NetworkBehaviour* b : object.NetworkBehaviours()) {
        auto& values = m.values.emplace_back();
        for (NetworkVariableBase* v : b->variables()) {
            if (!CanRead(object, *v, client)) {
                // A withheld variable still takes up its place, so the values after it keep their
                // index.
                values.emplace_back(std::nullopt);
                continue;
            }
            NetWriter value;
            v->WriteValue(value);
            values.emplace_back(std::move(value.bytes()));
        }
    }
    return Wire::Encode(m);
}

// Checks everything before changing anything, so a refused spawn leaves the object untouched. The
// id, owner and flags have to be set before SpawnMessage reads them. OnNetworkSpawn comes last, so
// whatever a behaviour sends from it is handed to the transport after the spawn message itself.
void NetSession::SpawnObject(NetworkObject& object, uint32_t owner, bool destroyWithScene) {
    if (!IsServer()) {
        Log::Error("NetworkObject '{0}': only a running server spawns", object.sceneObject().Path());
        return;
    }
    if (object._spawned) {
        Log::Error("NetworkObject '{0}': already spawned as object {1}", object.sceneObject().Path(),
                   object._id);
        return;
    }
    if (!object._sceneObject && TemplateIndex(object) < 0) {
        Log::Error("NetworkObject '{0}': no network template is named '{1}'; add its template to the "
                   "NetworkManager's networkTemplates",
                   object.sceneObject().Path(), object.sceneObject().name());
        return;
    }
    Runtime::ActiveScope scope(*_runtime);
    // Clients hear of objects that are already going before they hear of the new one.
    DespawnLeaving();
    object._id = _nextId++;
    object._owner = owner;
    object._epoch = 0;
    object._spawned = true;
    object._destroyWithScene = destroyWithScene;
    object._manager = &_manager;
    _spawned[object._id] = &object;
    if (NetworkTransform* nt = object.networkTransform())
        ReplicaOf(*nt).Settle();
    for (uint32_t c : _clients)
        if (c != ServerClientId)
            Send(c, SpawnMessage(object, c));
    for (NetworkBehaviour* b : object.NetworkBehaviours())
        _runtime->Invoke(*b, "OnNetworkSpawn", [b] { b->OnNetworkSpawn(); });
}

// Despawns objects whose destruction is requested but not yet carried out, whether the request was
// made on the component, its object or an ancestor. They need no RetireCopy, as they are being
// destroyed anyway. SpawnedObjects returns a separate list, so Unspawn can erase from the map
// during the loop.
void NetSession::DespawnLeaving() {
    auto leaving = [](const NetworkObject& object) {
        if (object.IsDestroyRequested())
            return true;
        for (const SceneObject* o = &object.sceneObject(); o; o = o->parent())
            if (o->IsDestroyRequested())
                return true;
        return false;
    };
    for (NetworkObject* object : SpawnedObjects())
        if (leaving(*object)) {
            SendToClients(Wire::Encode(Wire::Despawn{object->_id, true}));
            Unspawn(*object, true);
        }
}

// Does nothing when no player template is set, so a session can run without player objects.
void NetSession::SpawnPlayer(uint32_t client) {
    if (!_manager.playerTemplate())
        return;
    SceneObject& copy = SceneLoader::Instantiate(*_runtime, *_manager.playerTemplate());
    auto* object = copy.GetComponent<NetworkObject>();
    if (!object) {
        Log::Error("NetworkManager: the player template '{0}' has no NetworkObject on its root; add one",
                   _manager.playerTemplate()->displayName());
        Destroy(copy);
        return;
    }
    SpawnObject(*object, client, true);
    // SpawnObject reports a refusal only through its log, so the flag tells whether there is an id
    // to record.
    if (object->_spawned)
        _players[client] = object->_id;
}

// Shared end of a spawned life, which sends nothing itself. The callbacks run first, while the
// object is still registered and marked as spawned, so behaviours can use their network state one
// last time.
void NetSession::Unspawn(NetworkObject& object, bool callbacks) {
    if (!object._spawned)
        return;
    if (callbacks)
        for (NetworkBehaviour* b : object.NetworkBehaviours())
            _runtime->Invoke(*b, "OnNetworkDespawn", [b] { b->OnNetworkDespawn(); });
    _spawned.erase(object._id);
    _retired.insert(object._id);
    // Also drops the player entry that points at this object, so PlayerObject does not keep a dead
    // id.
    for (auto it = _players.begin(); it != _players.end();)
        it = it->second == object._id ? _players.erase(it) : std::next(it);
    object._spawned = false;
    object._manager = nullptr;
}

// Unspawns before destroying, so if ObjectDestroyed is called for the object later, it finds
// _spawned false and sends no second Despawn.
void NetSession::DespawnObject(NetworkObject& object, bool destroy) {
    if (!object._spawned)
        return;
    SendToClients(Wire::Encode(Wire::Despawn{object._id, destroy}));
    Runtime::ActiveScope scope(*_runtime);
    Unspawn(object, true);
    if (destroy)
        RetireCopy(object.sceneObject());
}

// Handles an object destroyed by other means than DespawnObject. Only a server announces it; on a
// client the object just leaves the local tables.
void NetSession::ObjectDestroyed(NetworkObject& object, bool callbacks) {
    if (!object._spawned)
        return;
    if (IsServer())
        SendToClients(Wire::Encode(Wire::Despawn{object._id, true}));
    Unspawn(object, callbacks);
}

void NetSession::ChangeOwnership(NetworkObject& object, uint32_t owner) {
    if (!object._spawned) {
        Log::Error("NetworkObject '{0}': not spawned; spawn it before changing its owner",
                   object.sceneObject().Path());
        return;
    }
    // The server is accepted separately, because without a host role its id is not in _clients.
    if (std::find(_clients.begin(), _clients.end(), owner) == _clients.end() && owner != ServerClientId) {
        Log::Error("NetworkObject '{0}': no connected client {1} to own it", object.sceneObject().Path(),
                   owner);
        return;
    }
    if (object._owner == owner)
        return;
    Runtime::ActiveScope scope(*_runtime);
    uint32_t previous = object._owner;
    // Taken before the owner changes, so the pose is the one known under the previous owner.
    NetPose latest = LocalPose(object);
    object._owner = owner;
    // Pose updates carry this number, which ties each of them to the ownership it was sent under.
    object._epoch++;
    // When the handover does not begin, the change is announced at once with the pose just taken;
    // when it does, nothing is announced here.
    if (!_handovers->Begin(object, previous, latest)) {
        SendToClients(OwnerChangeMessage(object, latest));
        if (NetworkTransform* nt = object.networkTransform())
            ReplicaOf(*nt).OwnershipMoved(latest);
    }
    // Only this peer's own gain or loss counts. On a server, a move from client 3 to client 5 runs
    // neither callback.
    for (NetworkBehaviour* b : object.NetworkBehaviours()) {
        if (previous == _localId)
            _runtime->Invoke(*b, "OnLostOwnership", [b] { b->OnLostOwnership(); });
        if (owner == _localId)
            _runtime->Invoke(*b, "OnGainedOwnership", [b] { b->OnGainedOwnership(); });
    }
}

std::vector<uint8_t> NetSession::OwnerChangeMessage(const NetworkObject& object, const NetPose& pose) const {
    return Wire::Encode(Wire::OwnerChange{object._id, object._owner, object._epoch, pose});
}

// Refuses a parent that is the object itself or lies below it, since that would close a loop in
// the hierarchy. A null parent moves the object to the top level and travels as id 0.
bool NetSession::SetParent(NetworkObject& object, NetworkObject* parent, bool worldPositionStays) {
    const std::string path = object.sceneObject().Path();
    if (!object._spawned || (parent && !parent->_spawned)) {
        Log::Error("NetworkObject '{0}': parenting needs both objects spawned", path);
        return false;
    }
    if (parent && (parent == &object || parent->sceneObject().IsChildOf(object.sceneObject()))) {
        Log::Error("NetworkObject '{0}': cannot be parented under itself or its own child", path);
        return false;
    }
    object.sceneObject().SetParent(parent ? &parent->sceneObject() : nullptr, worldPositionStays);
    // Read after the move, because a local pose is relative to the parent and the old values would
    // be wrong under the new one.
    NetPose pose = LocalPose(object);
    if (NetworkTransform* nt = object.networkTransform()) {
        pose = nt->CurrentPose();
        ReplicaOf(*nt).Settle();
    }
    SendToClients(Wire::Encode(Wire::Parent{object._id, parent ? parent->_id : 0, pose}));
    return true;
}

// Sends the variable's whole current value. Changes made before the spawn return early and lose
// nothing, as the spawn message carries the values of that moment. A server filters the receivers
// by read permission; a client sends to the server only after its welcome.
void NetSession::VariableChanged(NetworkBehaviour& behaviour, int index) {
    NetworkObject* object = behaviour.networkObject();
    if (!object || !object->_spawned || !IsListening())
        return;
    NetworkVariableBase& variable = *behaviour.variables()[static_cast<size_t>(index)];
    NetWriter value;
    variable.WriteValue(value);
    auto bytes =
        Wire::Encode(Wire::Variable{object->_id, static_cast<uint16_t>(BehaviourIndex(*object, behaviour)),
                                    static_cast<uint16_t>(index), std::move(value.bytes())});
    if (IsServer()) {
        for (uint32_t c : _clients)
            if (c != ServerClientId && CanRead(*object, variable, c))
                Send(c, bytes);
    } else if (_welcomed) {
        Send(ServerClientId, bytes);
    }
}

// Relies on NetworkBehaviour::SendRpc having checked that the id is registered and the object
// spawned, as both pointers are used unchecked. The ownership rule is tested first and so binds a
// host's own calls too.
void NetSession::SendRpc(NetworkBehaviour& behaviour, uint32_t id, bool toServer,
                         const std::vector<uint8_t>& payload) {
    NetworkObject& object = *behaviour.networkObject();
    const NetworkBehaviour::Rpc& rpc = *behaviour.FindRpc(id);
    if (toServer && rpc.requireOwnership && object._owner != _localId) {
        Log::Error(
            "{0} on '{1}': requires ownership, and this peer (client {2}) is not the owner (client {3})",
            rpc.name, object.sceneObject().Path(), _localId, object._owner);
        return;
    }
    if (!toServer && !IsServer()) {
        Log::Error("{0} on '{1}': client RPCs are sent by the server", rpc.name, object.sceneObject().Path());
        return;
    }
    // The caller is the server itself, so the handler runs at once. It still decodes the encoded
    // payload, which keeps local and remote calls on the same path.
    if (toServer && IsServer()) {
        NetReader r(payload.data(), payload.size());
        _runtime->Invoke(behaviour, rpc.name.c_str(), [&] { rpc.invoke(r, _localId); });
        return;
    }
    if (toServer && !_welcomed) {
        Log::Error("{0} on '{1}': not connected to a server yet", rpc.name, object.sceneObject().Path());
        return;
    }
    auto bytes =
        Wire::Encode(Wire::Rpc{toServer ? NetMessage::ServerRpc : NetMessage::ClientRpc, object._id,
                               static_cast<uint16_t>(BehaviourIndex(object, behaviour)), id, payload});
    if (toServer) {
        Send(ServerClientId, bytes);
        return;
    }
    SendToClients(bytes);
    // SendToClients skips the host's own entry, so the host runs the client RPC here, after the
    // remote clients have been sent theirs.
    if (IsHost()) {
        NetReader r(payload.data(), payload.size());
        _runtime->Invoke(behaviour, rpc.name.c_str(), [&] { rpc.invoke(r, ServerClientId); });
    }
}

// Runs each frame but sends poses only at the tick rate, and only for objects whose
// NetworkTransform this peer may commit.
void NetSession::SendTick() {
    UdpTransport* t = transport();
    if (!IsListening() || !t || !t->running())
        return;
    double now = Time::unscaledTime();
    // The small allowance keeps rounding from delaying a tick by a whole frame. At a tick rate of
    // 50 the interval is 0.02 s, so 0.0199995 s already counts. Setting _lastTick to now means a
    // long frame is followed by one tick, not by a burst to catch up.
    if (_welcomed && now - _lastTick >= 1.0 / _manager.tickRate() - 1e-6) {
        _lastTick = now;
        for (auto& [id, object] : _spawned) {
            NetworkTransform* nt = object->networkTransform();
            if (!nt || !nt->CanCommitToTransform())
                continue;
            NetPose pose;
            uint8_t mask = ReplicaOf(*nt).TakeChanges(pose);
            bool reliable = false;
            if (mask == 0 && ReplicaOf(*nt).restPending) {
                // Stopped moving: the resting pose goes reliably, so a lost last update does not stick.
                mask = Wire::AllPoseFields;
                reliable = true;
            }
            if (mask == 0)
                continue;
            // A moving object sends unreliably and leaves this true. The first tick without
            // changes then sends the full pose reliably and sets it to false, so later idle ticks
            // send nothing.
            ReplicaOf(*nt).restPending = !reliable;
            auto bytes = Wire::Encode(Wire::Transform{id, object->_epoch, mask, pose});
            if (IsServer())
                SendToClients(bytes, reliable);
            else
                Send(ServerClientId, bytes, reliable);
        }
    }
    // Outside the tick check, so messages from other calls do not wait for the next pose tick.
    t->Flush();
}

// --- membership ------------------------------------------------------------------------------------------

void NetSession::ClientConnected(uint32_t client) {
    Log::Info("NetworkManager: client {0} connected from {1}", client, transport()->PeerAddress(client));
    DespawnLeaving(); // before the newcomer is listed: it never hears of what is already going
    _clients.push_back(client);
    Send(client, Wire::Encode(Wire::Welcome{client}));
    // Parents come before their children in hierarchy order, so every spawn finds its parent.
    std::vector<NetworkObject*> objects;
    _runtime->scene().VisitHierarchy(
        [&](SceneObject& o) {
            for (NetworkObject* n : o.GetComponents<NetworkObject>())
                if (n->_spawned && n->_manager == &_manager)
                    objects.push_back(n);
        },
        true);
    for (NetworkObject* n : objects)
        Send(client, SpawnMessage(*n, client));
    SpawnPlayer(client);
    for (auto& listener : _manager.onClientConnected)
        listener(client);
}

// The client leaves _clients first, so none of the messages below are addressed to it and
// ownership cannot move back to it.
void NetSession::ClientDisconnected(uint32_t client) {
    Log::Info("NetworkManager: client {0} disconnected", client);
    _clients.erase(std::remove(_clients.begin(), _clients.end(), client), _clients.end());
    _inbox->Forget(client);
    // The leaver will send no further pose, so a handover waiting on it is completed with the
    // latest one known here.
    for (NetworkObject* object : SpawnedObjects())
        if (object->_handoverFrom == client)
            _handovers->Complete(*object, object->networkTransform()->LatestPose());
    // Comes before the ownership loop, so the player object is destroyed rather than passed to the
    // server. The loop then takes a fresh list without it.
    if (NetworkObject* player = PlayerObject(client))
        DespawnObject(*player, true);
    for (NetworkObject* object : SpawnedObjects())
        if (object->_owner == client)
            ChangeOwnership(*object, ServerClientId);
    for (auto& listener : _manager.onClientDisconnected)
        listener(client);
}

std::string NetSession::PeerName(uint32_t peer) const {
    UdpTransport* t = transport();
    std::string address = t ? t->PeerAddress(peer) : "?";
    return IsServer() ? fmt::format("client {} ({})", peer, address)
                      : fmt::format("the server ({})", address);
}

} // namespace Engine
