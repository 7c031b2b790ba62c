#include "engine/net/NetworkManager.h"

#include "engine/core/reflection/FieldCodec.h"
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

#include <algorithm>

namespace Engine {

namespace {
class ManagerService : public RuntimeService {
public:
    ManagerService(Slot slot, NetworkManager* owner, std::function<void()> run)
        : RuntimeService(slot), manager(owner), _run(std::move(run)) {}
    void RunSlot(Runtime&) override { _run(); }
    NetworkManager* manager;

private:
    std::function<void()> _run;
};

NetWriter Header(NetMessage kind) {
    NetWriter w;
    w.U8(NetWireVersion);
    w.U8(static_cast<uint8_t>(kind));
    return w;
}

int BehaviourIndex(const NetworkObject& object, const NetworkBehaviour& behaviour) {
    auto all = object.NetworkBehaviours();
    auto it = std::find(all.begin(), all.end(), &behaviour);
    return it == all.end() ? -1 : static_cast<int>(it - all.begin());
}

NetworkObject* NetworkParent(const NetworkObject& object) {
    SceneObject* parent = object.sceneObject().parent();
    return parent ? parent->GetComponentInParent<NetworkObject>() : nullptr;
}

// Why a message did not read: a NaN or infinity is named, as it is no framing fault.
const char* ReadFault(const NetReader& r) {
    return r.nonFinite() ? "a non-finite number" : "wrong size";
}

// Limits the events taken in one frame so that a flood cannot stall it; the rest wait for the next.
constexpr int MaxEventsPerFrame = 4096;

// Destruction waits for the end of the frame, but what replaces a copy (a rebuilt table, a new session's
// objects) is made at once: the copy leaves now, or this frame's physics steps would hold both.
void RetireCopy(SceneObject& object) {
    object.SetActive(false);
    Destroy(object);
}

} // namespace

void NetworkManager::Describe(TypeBuilder<NetworkManager>& t) {
    t.Name("Engine.NetworkManager");
    t.Requires<UdpTransport>();
    t.Field("playerTemplate", &NetworkManager::_playerTemplate);
    t.Field("networkTemplates", &NetworkManager::_templates);
    t.Field("tickRate", &NetworkManager::_tickRate, AtLeast(1));
    t.Field("expensiveRpcCooldownSeconds", &NetworkManager::_rpcCooldown, AtLeast(0));
    t.Field("handoverTimeoutSeconds", &NetworkManager::_handoverTimeout, AtLeast(0));
}

NetworkManager* NetworkManager::Of(Runtime& runtime) {
    auto* service = runtime.FindService<ManagerService>();
    return service ? service->manager : nullptr;
}

NetworkManager::~NetworkManager() {
    for (auto& [id, object] : _spawned)
        object->_manager = nullptr;
    _spawned.clear();
    if (_runtime && _input) {
        _runtime->RemoveService(*_input);
        _runtime->RemoveService(*_present);
    }
}

void NetworkManager::OnCreate() {
    _runtime = &runtime();
    _input = &_runtime->AddService(
        std::make_unique<ManagerService>(RuntimeService::Slot::Input, this, [this] { Receive(); }));
    _present = &_runtime->AddService(
        std::make_unique<ManagerService>(RuntimeService::Slot::Present, this, [this] { SendTick(); }));
}

void NetworkManager::OnDestroy() {
    Stop(false);
    if (_runtime && _input) {
        _runtime->RemoveService(*_input);
        _runtime->RemoveService(*_present);
        _input = _present = nullptr;
    }
}

UdpTransport* NetworkManager::transport() const {
    return GetComponent<UdpTransport>();
}

bool NetworkManager::IsConnectedClient() const {
    return _role == Role::Host || (_role == Role::Client && _welcomed);
}

std::vector<uint32_t> NetworkManager::ConnectedClientsIds() const {
    if (IsServer())
        return _clients;
    if (_role == Role::Client && _welcomed)
        return {_localId};
    return {};
}

NetworkObject* NetworkManager::FindSpawned(uint32_t id) const {
    auto it = _spawned.find(id);
    return it == _spawned.end() ? nullptr : it->second;
}

std::vector<NetworkObject*> NetworkManager::SpawnedObjects() const {
    std::vector<NetworkObject*> out;
    for (auto& [id, object] : _spawned)
        out.push_back(object);
    return out;
}

NetworkObject* NetworkManager::PlayerObject(uint32_t clientId) const {
    auto it = _players.find(clientId);
    return it == _players.end() ? nullptr : FindSpawned(it->second);
}

bool NetworkManager::StartServer() {
    return StartAs(Role::Server);
}
bool NetworkManager::StartHost() {
    return StartAs(Role::Host);
}
bool NetworkManager::StartClient() {
    return StartAs(Role::Client);
}

bool NetworkManager::StartAs(Role role) {
    ENGINE_ASSERT(_runtime != nullptr, "the NetworkManager was never created in a scene");
    if (_role != Role::None) {
        Log::Error("NetworkManager on '{0}': already running; shut it down before starting again",
                   sceneObject().Path());
        return false;
    }
    UdpTransport* t = transport();
    if (!t) {
        Log::Error("NetworkManager on '{0}': no UdpTransport on the same object; add one",
                   sceneObject().Path());
        return false;
    }
    if (!(role == Role::Client ? t->StartClient() : t->StartServer()))
        return false;
    Runtime::ActiveScope scope(*_runtime);
    _role = role;
    _retired.clear();
    _clients.clear();
    _players.clear();
    _lastTick = -1e9;
    if (role == Role::Client) {
        _localId = NoClient;
        _welcomed = false;
        return true;
    }
    _localId = ServerClientId;
    _welcomed = true;
    if (role == Role::Host)
        _clients.push_back(ServerClientId);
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
        n->_sceneObject = true;
        SpawnObject(*n, ServerClientId, true);
    }
    if (role == Role::Host) {
        SpawnPlayer(ServerClientId);
        for (auto& listener : onClientConnected)
            listener(ServerClientId);
    }
    return true;
}

void NetworkManager::Shutdown() {
    Stop(true);
}

void NetworkManager::Stop(bool destroyReplicas) {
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
    _cooldowns.clear();
}

// --- sending ---------------------------------------------------------------------------------------------

void NetworkManager::Send(uint32_t peer, const std::vector<uint8_t>& bytes, bool reliable) {
    if (UdpTransport* t = transport())
        t->Send(peer, bytes, reliable);
}

void NetworkManager::SendToClients(const std::vector<uint8_t>& bytes, bool reliable, uint32_t except) {
    for (uint32_t c : _clients)
        if (c != ServerClientId && c != except)
            Send(c, bytes, reliable);
}

bool NetworkManager::CanRead(const NetworkObject& object, const NetworkVariableBase& variable,
                             uint32_t client) const {
    return variable.readPermission() == NetworkVariableReadPermission::Everyone || object._owner == client;
}

int NetworkManager::TemplateIndex(const NetworkObject& object) const {
    const std::string& name = object.sceneObject().name();
    if (_playerTemplate && _playerTemplate->name() == name)
        return 0;
    for (size_t i = 0; i < _templates.size(); ++i)
        if (_templates[i] && _templates[i]->name() == name)
            return static_cast<int>(i) + 1;
    return -1;
}

const Template* NetworkManager::TemplateAt(uint32_t index) const {
    if (index == 0)
        return _playerTemplate.get();
    return index <= _templates.size() ? _templates[index - 1].get() : nullptr;
}

NetPose NetworkManager::LocalPose(const NetworkObject& object) {
    if (NetworkTransform* nt = object.networkTransform())
        return nt->LatestPose();
    const Transform& t = object.transform();
    return {t.localPosition(), t.localRotation(), t.localScale()};
}

void NetworkManager::SetLocalPose(NetworkObject& object, const NetPose& pose) {
    Transform& t = object.transform();
    t.SetLocalPosition(pose.position);
    t.SetLocalRotation(pose.rotation);
    t.SetLocalScale(pose.scale);
}

std::vector<uint8_t> NetworkManager::SpawnMessage(NetworkObject& object, uint32_t client) const {
    NetWriter w = Header(NetMessage::Spawn);
    w.U32(object._id);
    w.U32(object._owner);
    w.U32(object._epoch);
    w.U8((object._destroyWithScene ? 1 : 0) | (object._sceneObject ? 2 : 0));
    if (object._sceneObject)
        w.String(object.sceneObject().Path());
    else
        w.U32(static_cast<uint32_t>(TemplateIndex(object)));
    NetworkObject* parent = NetworkParent(object);
    w.U32(parent && parent->_spawned ? parent->_id : 0);
    LocalPose(object).Write(w);
    auto behaviours = object.NetworkBehaviours();
    w.U16(static_cast<uint16_t>(behaviours.size()));
    for (NetworkBehaviour* b : behaviours) {
        w.U16(static_cast<uint16_t>(b->variables().size()));
        for (NetworkVariableBase* v : b->variables()) {
            if (!CanRead(object, *v, client)) {
                w.U16(0);
                continue;
            }
            NetWriter value;
            v->WriteValue(value);
            w.U16(static_cast<uint16_t>(value.size()));
            w.Bytes(value.bytes());
        }
    }
    return w.bytes();
}

void NetworkManager::SpawnObject(NetworkObject& object, uint32_t owner, bool destroyWithScene) {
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
    DespawnLeaving();
    object._id = _nextId++;
    object._owner = owner;
    object._epoch = 0;
    object._spawned = true;
    object._destroyWithScene = destroyWithScene;
    object._manager = this;
    _spawned[object._id] = &object;
    if (NetworkTransform* nt = object.networkTransform())
        nt->Settle();
    for (uint32_t c : _clients)
        if (c != ServerClientId)
            Send(c, SpawnMessage(object, c));
    for (NetworkBehaviour* b : object.NetworkBehaviours())
        _runtime->Invoke(*b, "OnNetworkSpawn", [b] { b->OnNetworkSpawn(); });
}

void NetworkManager::DespawnLeaving() {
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
            NetWriter w = Header(NetMessage::Despawn);
            w.U32(object->_id);
            w.U8(1);
            SendToClients(w.bytes());
            Unspawn(*object, true);
        }
}

void NetworkManager::SpawnPlayer(uint32_t client) {
    if (!_playerTemplate)
        return;
    SceneObject& copy = SceneLoader::Instantiate(*_runtime, *_playerTemplate);
    auto* object = copy.GetComponent<NetworkObject>();
    if (!object) {
        Log::Error("NetworkManager: the player template '{0}' has no NetworkObject on its root; add one",
                   _playerTemplate->displayName());
        Destroy(copy);
        return;
    }
    SpawnObject(*object, client, true);
    if (object->_spawned)
        _players[client] = object->_id;
}

void NetworkManager::Unspawn(NetworkObject& object, bool callbacks) {
    if (!object._spawned)
        return;
    if (callbacks)
        for (NetworkBehaviour* b : object.NetworkBehaviours())
            _runtime->Invoke(*b, "OnNetworkDespawn", [b] { b->OnNetworkDespawn(); });
    _spawned.erase(object._id);
    _retired.insert(object._id);
    for (auto it = _players.begin(); it != _players.end();)
        it = it->second == object._id ? _players.erase(it) : std::next(it);
    object._spawned = false;
    object._manager = nullptr;
}

void NetworkManager::DespawnObject(NetworkObject& object, bool destroy) {
    if (!object._spawned)
        return;
    NetWriter w = Header(NetMessage::Despawn);
    w.U32(object._id);
    w.U8(destroy ? 1 : 0);
    SendToClients(w.bytes());
    Runtime::ActiveScope scope(*_runtime);
    Unspawn(object, true);
    if (destroy)
        RetireCopy(object.sceneObject());
}

void NetworkManager::ObjectDestroyed(NetworkObject& object, bool callbacks) {
    if (!object._spawned)
        return;
    if (IsServer()) {
        NetWriter w = Header(NetMessage::Despawn);
        w.U32(object._id);
        w.U8(1);
        SendToClients(w.bytes());
    }
    Unspawn(object, callbacks);
}

void NetworkManager::ChangeOwnership(NetworkObject& object, uint32_t owner) {
    if (!object._spawned) {
        Log::Error("NetworkObject '{0}': not spawned; spawn it before changing its owner",
                   object.sceneObject().Path());
        return;
    }
    if (std::find(_clients.begin(), _clients.end(), owner) == _clients.end() && owner != ServerClientId) {
        Log::Error("NetworkObject '{0}': no connected client {1} to own it", object.sceneObject().Path(),
                   owner);
        return;
    }
    if (object._owner == owner)
        return;
    Runtime::ActiveScope scope(*_runtime);
    uint32_t previous = object._owner;
    NetPose latest = LocalPose(object);
    object._owner = owner;
    object._epoch++;
    NetworkTransform* nt = object.networkTransform();
    bool remotePrevious =
        previous != ServerClientId && std::find(_clients.begin(), _clients.end(), previous) != _clients.end();
    if (nt && !nt->IsServerAuthoritative() && (remotePrevious || object._handoverFrom != NoClient)) {
        // The previous owner is ahead of what has reached the server. It answers the change with its final
        // pose; only then does the new owner hear of the change and take over from that pose.
        if (object._handoverFrom == NoClient) {
            object._handoverFrom = previous;
            object._handoverEpoch = object._epoch;
        }
        object._handoverDeadline = _runtime->clock().Now() + _handoverTimeout;
        nt->handoverPending = true;
        SendToClients(OwnerChangeMessage(object, latest), true, owner);
    } else {
        SendToClients(OwnerChangeMessage(object, latest));
        if (nt)
            nt->OwnershipMoved(latest);
    }
    for (NetworkBehaviour* b : object.NetworkBehaviours()) {
        if (previous == _localId)
            _runtime->Invoke(*b, "OnLostOwnership", [b] { b->OnLostOwnership(); });
        if (owner == _localId)
            _runtime->Invoke(*b, "OnGainedOwnership", [b] { b->OnGainedOwnership(); });
    }
}

std::vector<uint8_t> NetworkManager::OwnerChangeMessage(const NetworkObject& object,
                                                        const NetPose& pose) const {
    NetWriter w = Header(NetMessage::OwnerChange);
    w.U32(object._id);
    w.U32(object._owner);
    w.U32(object._epoch);
    pose.Write(w);
    return w.bytes();
}

void NetworkManager::CompleteHandover(NetworkObject& object, const NetPose& pose) {
    uint32_t from = object._handoverFrom;
    object._handoverFrom = NoClient;
    NetworkTransform* nt = object.networkTransform();
    nt->handoverPending = false;
    if (object._owner == _localId) {
        nt->OwnershipMoved(pose);
    } else {
        nt->Receive(pose, NetworkTransform::All, false);
        Send(object._owner, OwnerChangeMessage(object, pose));
    }
    NetWriter w = Header(NetMessage::Transform);
    w.U32(object._id);
    w.U32(object._epoch);
    w.U8(NetworkTransform::All);
    w.Vec3(pose.position);
    w.Quat(pose.rotation);
    w.Vec3(pose.scale);
    for (uint32_t c : _clients)
        if (c != ServerClientId && c != from && c != object._owner)
            Send(c, w.bytes());
}

void NetworkManager::ExpireHandovers() {
    double now = _runtime->clock().Now();
    for (NetworkObject* object : SpawnedObjects()) {
        if (object->_handoverFrom == NoClient || now < object->_handoverDeadline)
            continue;
        Log::Warning("NetworkManager: {0} did not hand over object {1} ('{2}') within {3} s; client {4} takes "
                     "it from the server's pose",
                     PeerName(object->_handoverFrom), object->_id, object->sceneObject().name(), _handoverTimeout,
                     object->_owner);
        // A new epoch: whatever the silent owner sends late belongs to the handover it missed and is dropped.
        object->_handoverFrom = NoClient;
        object->_epoch++;
        NetworkTransform* nt = object->networkTransform();
        nt->handoverPending = false;
        NetPose pose = nt->LatestPose();
        if (object->_owner == _localId)
            nt->OwnershipMoved(pose);
        SendToClients(OwnerChangeMessage(*object, pose));
    }
}

bool NetworkManager::CoolingDown(uint32_t peer, const NetworkBehaviour::Rpc& rpc, uint32_t rpcId) {
    double now = _runtime->clock().Now();
    Cooldown& c = _cooldowns[{peer, rpcId}];
    if (now >= c.until) {
        c = Cooldown{now + _rpcCooldown, false};
        return false;
    }
    if (!c.warned)
        Log::Warning("NetworkManager: dropped {0} from {1}: called again within its {2} s cooldown; further "
                     "calls within it are dropped without a line",
                     rpc.name, PeerName(peer), _rpcCooldown);
    c.warned = true;
    return true;
}

bool NetworkManager::SetParent(NetworkObject& object, NetworkObject* parent, bool worldPositionStays) {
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
    NetPose pose = LocalPose(object);
    if (NetworkTransform* nt = object.networkTransform()) {
        pose = nt->CurrentPose();
        nt->Settle();
    }
    NetWriter w = Header(NetMessage::Parent);
    w.U32(object._id);
    w.U32(parent ? parent->_id : 0);
    pose.Write(w);
    SendToClients(w.bytes());
    return true;
}

void NetworkManager::VariableChanged(NetworkBehaviour& behaviour, int index) {
    NetworkObject* object = behaviour.networkObject();
    if (!object || !object->_spawned || !IsListening())
        return;
    NetworkVariableBase& variable = *behaviour.variables()[static_cast<size_t>(index)];
    NetWriter w = Header(NetMessage::Variable);
    w.U32(object->_id);
    w.U16(static_cast<uint16_t>(BehaviourIndex(*object, behaviour)));
    w.U16(static_cast<uint16_t>(index));
    variable.WriteValue(w);
    if (IsServer()) {
        for (uint32_t c : _clients)
            if (c != ServerClientId && CanRead(*object, variable, c))
                Send(c, w.bytes());
    } else if (_welcomed) {
        Send(ServerClientId, w.bytes());
    }
}

void NetworkManager::SendRpc(NetworkBehaviour& behaviour, uint32_t id, bool toServer,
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
    if (toServer && IsServer()) {
        NetReader r(payload.data(), payload.size());
        _runtime->Invoke(behaviour, rpc.name.c_str(), [&] { rpc.invoke(r, _localId); });
        return;
    }
    if (toServer && !_welcomed) {
        Log::Error("{0} on '{1}': not connected to a server yet", rpc.name, object.sceneObject().Path());
        return;
    }
    NetWriter w = Header(toServer ? NetMessage::ServerRpc : NetMessage::ClientRpc);
    w.U32(object._id);
    w.U16(static_cast<uint16_t>(BehaviourIndex(object, behaviour)));
    w.U32(id);
    w.Bytes(payload);
    if (toServer) {
        Send(ServerClientId, w.bytes());
        return;
    }
    SendToClients(w.bytes());
    if (IsHost()) {
        NetReader r(payload.data(), payload.size());
        _runtime->Invoke(behaviour, rpc.name.c_str(), [&] { rpc.invoke(r, ServerClientId); });
    }
}

void NetworkManager::SendTick() {
    UdpTransport* t = transport();
    if (!IsListening() || !t || !t->running())
        return;
    double now = Time::unscaledTime();
    if (_welcomed && now - _lastTick >= 1.0 / _tickRate - 1e-6) {
        _lastTick = now;
        for (auto& [id, object] : _spawned) {
            NetworkTransform* nt = object->networkTransform();
            if (!nt || !nt->CanCommitToTransform())
                continue;
            NetPose pose;
            uint8_t mask = nt->TakeChanges(pose);
            bool reliable = false;
            if (mask == 0 && nt->restPending) {
                // Stopped moving: the resting pose goes reliably, so a lost last update does not stick.
                mask = NetworkTransform::All;
                reliable = true;
            }
            if (mask == 0)
                continue;
            nt->restPending = !reliable;
            NetWriter w = Header(NetMessage::Transform);
            w.U32(id);
            w.U32(object->_epoch);
            w.U8(mask);
            if (mask & NetworkTransform::Position)
                w.Vec3(pose.position);
            if (mask & NetworkTransform::Rotation)
                w.Quat(pose.rotation);
            if (mask & NetworkTransform::Scale)
                w.Vec3(pose.scale);
            if (IsServer())
                SendToClients(w.bytes(), reliable);
            else
                Send(ServerClientId, w.bytes(), reliable);
        }
    }
    t->Flush();
}

// --- receiving -------------------------------------------------------------------------------------------

void NetworkManager::Receive() {
    UdpTransport* t = transport();
    UdpTransport::Event e;
    for (int n = 0; n < MaxEventsPerFrame && IsListening() && t && t->running() && t->Poll(e); ++n) {
        switch (e.type) {
        case UdpTransport::Event::Type::Connect:
            if (IsServer())
                ClientConnected(e.peer);
            break;
        case UdpTransport::Event::Type::Disconnect:
            if (IsServer()) {
                ClientDisconnected(e.peer);
            } else {
                Log::Warning("NetworkManager: {0} the server at {1}:{2}; stopping",
                             _welcomed ? "lost the connection to" : "could not connect to", t->address(),
                             t->port());
                Shutdown();
            }
            break;
        case UdpTransport::Event::Type::Receive:
            Handle(e.peer, e.data, e.reliable);
            break;
        }
    }
    if (IsServer())
        ExpireHandovers();
}

void NetworkManager::ClientConnected(uint32_t client) {
    Log::Info("NetworkManager: client {0} connected from {1}", client, transport()->PeerAddress(client));
    DespawnLeaving(); // before the newcomer is listed: it never hears of what is already going
    _clients.push_back(client);
    NetWriter w = Header(NetMessage::Welcome);
    w.U32(client);
    Send(client, w.bytes());
    // Parents come before their children in hierarchy order, so every spawn finds its parent.
    std::vector<NetworkObject*> objects;
    _runtime->scene().VisitHierarchy(
        [&](SceneObject& o) {
            for (NetworkObject* n : o.GetComponents<NetworkObject>())
                if (n->_spawned && n->_manager == this)
                    objects.push_back(n);
        },
        true);
    for (NetworkObject* n : objects)
        Send(client, SpawnMessage(*n, client));
    SpawnPlayer(client);
    for (auto& listener : onClientConnected)
        listener(client);
}

void NetworkManager::ClientDisconnected(uint32_t client) {
    Log::Info("NetworkManager: client {0} disconnected", client);
    _clients.erase(std::remove(_clients.begin(), _clients.end(), client), _clients.end());
    std::erase_if(_cooldowns, [client](const auto& entry) { return entry.first.first == client; });
    for (NetworkObject* object : SpawnedObjects())
        if (object->_handoverFrom == client)
            CompleteHandover(*object, object->networkTransform()->LatestPose());
    if (NetworkObject* player = PlayerObject(client))
        DespawnObject(*player, true);
    for (NetworkObject* object : SpawnedObjects())
        if (object->_owner == client)
            ChangeOwnership(*object, ServerClientId);
    for (auto& listener : onClientDisconnected)
        listener(client);
}

std::string NetworkManager::PeerName(uint32_t peer) const {
    UdpTransport* t = transport();
    std::string address = t ? t->PeerAddress(peer) : "?";
    return IsServer() ? fmt::format("client {} ({})", peer, address)
                      : fmt::format("the server ({})", address);
}

void NetworkManager::Drop(uint32_t peer, NetMessage kind, std::string_view reason) const {
    Log::Warning("NetworkManager: dropped a {0} message from {1}: {2}", ToString(kind), PeerName(peer),
                 reason);
}

NetworkObject* NetworkManager::Target(uint32_t peer, NetMessage kind, uint32_t id) const {
    if (NetworkObject* object = FindSpawned(id))
        return object;
    if (!_retired.count(id))
        Drop(peer, kind, fmt::format("object {} does not exist", id));
    return nullptr;
}

NetworkBehaviour* NetworkManager::TargetBehaviour(uint32_t peer, NetMessage kind, uint32_t id, uint16_t index,
                                                  NetworkObject*& object) const {
    object = Target(peer, kind, id);
    if (!object)
        return nullptr;
    auto behaviours = object->NetworkBehaviours();
    if (index < behaviours.size())
        return behaviours[index];
    Drop(peer, kind, fmt::format("object {} has no networked behaviour {}", id, index));
    return nullptr;
}

void NetworkManager::Handle(uint32_t peer, const std::vector<uint8_t>& data, bool reliable) {
    NetReader r(data.data(), data.size());
    uint8_t version = 0, kindByte = 0;
    if (!r.U8(version) || !r.U8(kindByte)) {
        Log::Warning("NetworkManager: dropped a {0}-byte message from {1}: shorter than the 2-byte header",
                     data.size(), PeerName(peer));
        return;
    }
    if (version != NetWireVersion) {
        Log::Warning("NetworkManager: dropped a message from {0}: wire version {1}, this peer speaks {2}",
                     PeerName(peer), version, NetWireVersion);
        return;
    }
    auto kind = static_cast<NetMessage>(kindByte);
    bool server = IsServer();
    switch (kind) {
    case NetMessage::Variable:
        return (server || _welcomed) ? OnVariable(peer, r, data)
                                     : Drop(peer, kind, "it came before the welcome");
    case NetMessage::Transform:
        return (server || _welcomed) ? OnTransform(peer, r, data, reliable)
                                     : Drop(peer, kind, "it came before the welcome");
    case NetMessage::ServerRpc:
        return server ? OnRpc(peer, kind, r) : Drop(peer, kind, "only a server takes it");
    case NetMessage::Welcome:
    case NetMessage::Spawn:
    case NetMessage::Despawn:
    case NetMessage::OwnerChange:
    case NetMessage::Parent:
    case NetMessage::ClientRpc:
        if (server)
            return Drop(peer, kind, "only the server sends it");
        if (kind != NetMessage::Welcome && !_welcomed)
            return Drop(peer, kind, "it came before the welcome");
        switch (kind) {
        case NetMessage::Welcome:
            return OnWelcome(peer, r);
        case NetMessage::Spawn:
            return OnSpawn(peer, r);
        case NetMessage::Despawn:
            return OnDespawn(peer, r);
        case NetMessage::OwnerChange:
            return OnOwnerChange(peer, r);
        case NetMessage::Parent:
            return OnParent(peer, r);
        default:
            return OnRpc(peer, kind, r);
        }
    }
    Log::Warning("NetworkManager: dropped a message of unknown kind {0} from {1}", kindByte, PeerName(peer));
}

void NetworkManager::OnWelcome(uint32_t peer, NetReader& r) {
    uint32_t id = 0;
    if (!r.U32(id) || !r.AtEnd())
        return Drop(peer, NetMessage::Welcome, "wrong size");
    if (_welcomed)
        return Drop(peer, NetMessage::Welcome, "this client was welcomed already");
    _localId = id;
    _welcomed = true;
    Log::Info("NetworkManager: connected as client {0}", id);
    for (auto& listener : onClientConnected)
        listener(id);
}

void NetworkManager::OnSpawn(uint32_t peer, NetReader& r) {
    constexpr NetMessage kind = NetMessage::Spawn;
    uint32_t id = 0, owner = 0, epoch = 0, templateIndex = 0, parentId = 0;
    uint8_t flags = 0;
    std::string path;
    NetPose pose;
    r.U32(id);
    r.U32(owner);
    r.U32(epoch);
    r.U8(flags);
    bool placed = (flags & 2) != 0;
    if (placed)
        r.String(path);
    else
        r.U32(templateIndex);
    r.U32(parentId);
    pose.Read(r);
    if (!r.ok())
        return Drop(peer, kind, ReadFault(r));
    if (flags & ~3u)
        return Drop(peer, kind, fmt::format("unknown flags {:#x}", flags));
    if (id == 0 || _spawned.count(id))
        return Drop(peer, kind, fmt::format("object {} is already spawned here", id));
    NetworkObject* parent = nullptr;
    if (parentId != 0 && !(parent = FindSpawned(parentId)))
        return Drop(peer, kind, fmt::format("its parent, object {}, does not exist", parentId));

    SceneObject* so = nullptr;
    bool made = false;
    if (placed) {
        so = _runtime->scene().Find(path, true);
        NetworkObject* existing = so ? so->GetComponent<NetworkObject>() : nullptr;
        if (!existing || existing->_spawned)
            return Drop(peer, kind, fmt::format("no unspawned NetworkObject at '{}' in this scene", path));
        if (parent && so->parent() != &parent->sceneObject())
            so->SetParent(&parent->sceneObject(), false);
    } else {
        const Template* t = TemplateAt(templateIndex);
        if (!t)
            return Drop(peer, kind,
                        fmt::format("template {} is not in this peer's list (player template and {} network "
                                    "templates); list the same templates on every peer",
                                    templateIndex, _templates.size()));
        so = &SceneLoader::Instantiate(*_runtime, *t, parent ? &parent->sceneObject() : nullptr);
        made = true;
    }
    auto fail = [&](const std::string& reason) {
        Drop(peer, kind, reason);
        if (made)
            Destroy(*so);
    };
    NetworkObject* object = so->GetComponent<NetworkObject>();
    if (!object)
        return fail(fmt::format("the copy of '{}' has no NetworkObject on its root", so->name()));
    auto behaviours = object->NetworkBehaviours();
    uint16_t count = 0;
    if (!r.U16(count) || count != behaviours.size())
        return fail(fmt::format("it lists {} networked behaviours, this peer's copy has {}", count,
                                behaviours.size()));
    for (NetworkBehaviour* b : behaviours) {
        uint16_t variables = 0;
        if (!r.U16(variables) || variables != b->variables().size())
            return fail(fmt::format("a behaviour lists {} variables, this peer's {} has {}", variables,
                                    b->TypeName(), b->variables().size()));
        for (NetworkVariableBase* v : b->variables()) {
            uint16_t length = 0;
            NetReader value(nullptr, 0);
            if (!r.U16(length) || (length && !r.Sub(length, value)))
                return fail("wrong size");
            if (length && !v->ReadValue(value))
                return fail(fmt::format("the value of variable '{}' does not read", v->name()));
        }
    }
    if (!r.AtEnd())
        return fail("wrong size");
    SetLocalPose(*object, pose);
    object->_id = id;
    object->_owner = owner;
    object->_epoch = epoch;
    object->_spawned = true;
    object->_sceneObject = placed;
    object->_destroyWithScene = (flags & 1) != 0;
    object->_manager = this;
    _spawned[id] = object;
    if (NetworkTransform* nt = object->networkTransform())
        nt->Settle();
    for (NetworkBehaviour* b : behaviours)
        _runtime->Invoke(*b, "OnNetworkSpawn", [b] { b->OnNetworkSpawn(); });
}

void NetworkManager::OnDespawn(uint32_t peer, NetReader& r) {
    uint32_t id = 0;
    uint8_t destroy = 0;
    if (!r.U32(id) || !r.U8(destroy) || !r.AtEnd() || destroy > 1)
        return Drop(peer, NetMessage::Despawn, "wrong size");
    NetworkObject* object = Target(peer, NetMessage::Despawn, id);
    if (!object)
        return;
    Unspawn(*object, true);
    if (destroy)
        RetireCopy(object->sceneObject());
}

void NetworkManager::OnOwnerChange(uint32_t peer, NetReader& r) {
    uint32_t id = 0, owner = 0, epoch = 0;
    NetPose pose;
    r.U32(id);
    r.U32(owner);
    r.U32(epoch);
    pose.Read(r);
    if (!r.AtEnd())
        return Drop(peer, NetMessage::OwnerChange, ReadFault(r));
    NetworkObject* object = Target(peer, NetMessage::OwnerChange, id);
    if (!object)
        return;
    bool was = object->_owner == _localId;
    object->_owner = owner;
    object->_epoch = epoch;
    bool now = owner == _localId;
    if (NetworkTransform* nt = object->networkTransform()) {
        if (was && !now && !nt->IsServerAuthoritative()) {
            // Where this peer left it is the latest pose there is: the next owner starts from it.
            NetPose final = nt->CurrentPose();
            NetWriter w = Header(NetMessage::Transform);
            w.U32(id);
            w.U32(epoch);
            w.U8(NetworkTransform::All);
            w.Vec3(final.position);
            w.Quat(final.rotation);
            w.Vec3(final.scale);
            Send(ServerClientId, w.bytes());
            nt->Settle();
        } else {
            nt->OwnershipMoved(pose);
        }
    }
    if (was == now)
        return;
    // A player cannot see a handover any other way in a headless run.
    Log::Info("NetworkManager: client {0} {1} object {2} ('{3}')", _localId,
              now ? "now owns" : "no longer owns", id, object->sceneObject().name());
    for (NetworkBehaviour* b : object->NetworkBehaviours()) {
        if (now)
            _runtime->Invoke(*b, "OnGainedOwnership", [b] { b->OnGainedOwnership(); });
        else
            _runtime->Invoke(*b, "OnLostOwnership", [b] { b->OnLostOwnership(); });
    }
}

void NetworkManager::OnParent(uint32_t peer, NetReader& r) {
    uint32_t id = 0, parentId = 0;
    NetPose pose;
    r.U32(id);
    r.U32(parentId);
    pose.Read(r);
    if (!r.AtEnd())
        return Drop(peer, NetMessage::Parent, ReadFault(r));
    NetworkObject* object = Target(peer, NetMessage::Parent, id);
    if (!object)
        return;
    NetworkObject* parent = nullptr;
    if (parentId != 0 && !(parent = Target(peer, NetMessage::Parent, parentId)))
        return;
    if (parent && (parent == object || parent->sceneObject().IsChildOf(object->sceneObject())))
        return Drop(peer, NetMessage::Parent, fmt::format("it parents object {} under itself", id));
    object->sceneObject().SetParent(parent ? &parent->sceneObject() : nullptr, false);
    SetLocalPose(*object, pose);
    if (NetworkTransform* nt = object->networkTransform())
        nt->Settle();
}

void NetworkManager::OnVariable(uint32_t peer, NetReader& r, const std::vector<uint8_t>& data) {
    constexpr NetMessage kind = NetMessage::Variable;
    uint32_t id = 0;
    uint16_t bi = 0, vi = 0;
    if (!r.U32(id) || !r.U16(bi) || !r.U16(vi))
        return Drop(peer, kind, "wrong size");
    NetworkObject* object = nullptr;
    NetworkBehaviour* target = TargetBehaviour(peer, kind, id, bi, object);
    if (!target)
        return;
    NetworkBehaviour& b = *target;
    if (vi >= b.variables().size())
        return Drop(peer, kind, fmt::format("{} of object {} has no variable {}", b.TypeName(), id, vi));
    NetworkVariableBase& v = *b.variables()[vi];
    if (IsServer()) {
        if (v.writePermission() == NetworkVariableWritePermission::Server)
            return Drop(peer, kind,
                        fmt::format("'{}' of object {} is written by the server only", v.name(), id));
        if (object->_owner != peer)
            return Drop(peer, kind,
                        fmt::format("'{}' of object {} is written by its owner, client {}", v.name(), id,
                                    object->_owner));
    }
    NetReader value(r.rest(), r.remaining());
    if (!v.ReadValue(value))
        return Drop(peer, kind, fmt::format("the value of '{}' has the wrong size", v.name()));
    if (IsServer())
        for (uint32_t c : _clients)
            if (c != ServerClientId && c != peer && CanRead(*object, v, c))
                Send(c, data);
}

void NetworkManager::OnRpc(uint32_t peer, NetMessage kind, NetReader& r) {
    uint32_t id = 0, rpcId = 0;
    uint16_t bi = 0;
    if (!r.U32(id) || !r.U16(bi) || !r.U32(rpcId))
        return Drop(peer, kind, "wrong size");
    NetworkObject* object = nullptr;
    NetworkBehaviour* target = TargetBehaviour(peer, kind, id, bi, object);
    if (!target)
        return;
    NetworkBehaviour& b = *target;
    const NetworkBehaviour::Rpc* rpc = b.FindRpc(rpcId);
    if (!rpc || rpc->toServer != (kind == NetMessage::ServerRpc))
        return Drop(peer, kind, fmt::format("unknown RPC id {} on {} of object {}", rpcId, b.TypeName(), id));
    if (kind == NetMessage::ServerRpc && rpc->requireOwnership && object->_owner != peer)
        return Drop(peer, kind,
                    fmt::format("{} requires ownership of object {}, owned by client {}", rpc->name, id,
                                object->_owner));
    if (kind == NetMessage::ServerRpc && rpc->expensive && CoolingDown(peer, *rpc, rpcId))
        return;
    NetReader args(r.rest(), r.remaining());
    bool fits = true;
    _runtime->Invoke(b, rpc->name.c_str(), [&] { fits = rpc->invoke(args, peer); });
    if (!fits)
        Drop(peer, kind, fmt::format("the arguments of {} have the wrong size", rpc->name));
}

void NetworkManager::OnTransform(uint32_t peer, NetReader& r, const std::vector<uint8_t>& data,
                                 bool reliable) {
    constexpr NetMessage kind = NetMessage::Transform;
    uint32_t id = 0, epoch = 0;
    uint8_t mask = 0;
    NetPose pose;
    r.U32(id);
    r.U32(epoch);
    r.U8(mask);
    if (mask & NetworkTransform::Position)
        r.Vec3(pose.position);
    if (mask & NetworkTransform::Rotation)
        r.Quat(pose.rotation);
    if (mask & NetworkTransform::Scale)
        r.Vec3(pose.scale);
    if (mask == 0 || (mask & ~NetworkTransform::All))
        return Drop(peer, kind, fmt::format("field mask {:#x} is not a set of position, rotation and scale", mask));
    if (!r.AtEnd())
        return Drop(peer, kind, r.nonFinite() ? "a non-finite number in the pose" : "wrong size");
    NetworkObject* object = Target(peer, kind, id);
    if (!object)
        return;
    NetworkTransform* nt = object->networkTransform();
    if (!nt)
        return Drop(peer, kind, fmt::format("object {} has no network transform", id));
    if (IsServer() && object->_handoverFrom == peer && epoch >= object->_handoverEpoch &&
        epoch <= object->_epoch) {
        if (mask != NetworkTransform::All)
            return Drop(peer, kind, fmt::format("the final pose of object {} must carry every field", id));
        return CompleteHandover(*object, pose);
    }
    if (epoch < object->_epoch)
        return; // sent under the previous owner, overtaken by the ownership change
    if (IsServer()) {
        if (nt->IsServerAuthoritative())
            return Drop(peer, kind, fmt::format("the transform of object {} is the server's", id));
        if (epoch > object->_epoch)
            return Drop(peer, kind,
                        fmt::format("ownership epoch {} of object {} is not issued yet", epoch, id));
        if (object->_owner != peer)
            return Drop(peer, kind, fmt::format("object {} is owned by client {}", id, object->_owner));
        nt->Receive(pose, mask, false);
        SendToClients(data, reliable, peer);
        return;
    }
    if (nt->CanCommitToTransform())
        return;
    nt->Receive(pose, mask, false);
}

} // namespace Engine
