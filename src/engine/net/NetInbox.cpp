/*
 * Drains the transport's events and turns received messages into changes to the session, its
 * objects and their behaviours. Receive polls, Handle checks the two-byte header and whether this
 * side may take that kind yet, and a handler per kind decodes the body, looks up the target by id
 * and applies it. A client takes its identity, spawns, ownership and parents from the server; the
 * server checks who may write a variable, call an RPC or move an object, and relays accepted
 * variables and poses to other clients. A refused message costs that message, not the connection.
 */
#include "engine/net/internal/NetInbox.h"

#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/RuntimeInvoke.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/internal/NetSession.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkTransform.h"
#include "engine/net/NetworkVariableBase.h"
#include "engine/net/UdpTransport.h"
#include "engine/net/internal/NetHandovers.h"
#include "engine/net/internal/NetPoseReplica.h"

namespace Engine {

namespace {
// Why a message did not read: a NaN or infinity is named, as it is no framing fault.
const char* ReadFault(const NetReader& r) {
    return r.nonFinite() ? "a non-finite number" : "wrong size";
}
} // namespace

// Handles at most MaxEventsPerFrame events, so a flood of messages cannot hold up the frame. The
// session and transport are tested again before each poll because handling an event can stop the
// session, as the client's disconnect branch does.
void NetInbox::Receive() {
    UdpTransport* t = _m.transport();
    UdpTransport::Event e;
    for (int n = 0; n < MaxEventsPerFrame && _m.IsListening() && t && t->running() && t->Poll(e); ++n) {
        switch (e.type) {
        case UdpTransport::Event::Type::Connect:
            if (_m.IsServer())
                _m.ClientConnected(e.peer);
            break;
        case UdpTransport::Event::Type::Disconnect:
            if (_m.IsServer()) {
                _m.ClientDisconnected(e.peer);
            } else {
                // _welcomed tells a lost connection from one that never came up, as it is set when
                // the welcome is read.
                Log::Warning("NetworkManager: {0} the server at {1}:{2}; stopping",
                             _m._welcomed ? "lost the connection to" : "could not connect to", t->address(),
                             t->port());
                _m.Stop(true);
            }
            break;
        case UdpTransport::Event::Type::Receive:
            Handle(e.peer, e.data, e.reliable);
            break;
        }
    }
    // Runs after the polling, so a final pose handled in this call completes its handover before
    // the deadline is judged.
    if (_m.IsServer())
        _m._handovers->Expire();
}

// Cooldowns are keyed by client and RPC id, so the first half of the key finds all that belong to
// this client. Left in place, they would also hold back a later client given the same id.
void NetInbox::Forget(uint32_t client) {
    std::erase_if(_cooldowns, [client](const auto& entry) { return entry.first.first == client; });
}

void NetInbox::Drop(uint32_t peer, NetMessage kind, std::string_view reason) const {
    Log::Warning("NetworkManager: dropped a {0} message from {1}: {2}", ToString(kind), _m.PeerName(peer),
                 reason);
}

// Returns null when the object is not spawned here. An id in _retired is passed over without a
// warning; one that is in neither set is logged as a drop.
NetworkObject* NetInbox::Target(uint32_t peer, NetMessage kind, uint32_t id) const {
    if (NetworkObject* object = _m.FindSpawned(id))
        return object;
    if (!_m._retired.count(id))
        Drop(peer, kind, fmt::format("object {} does not exist", id));
    return nullptr;
}

// The index counts behaviours in the order NetworkBehaviours() lists them, so sender and receiver
// need the same behaviours in the same order. On success `object` holds the owner of the returned
// behaviour; on failure the drop has been dealt with and the caller just returns.
NetworkBehaviour* NetInbox::TargetBehaviour(uint32_t peer, NetMessage kind, uint32_t id, uint16_t index,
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

void NetInbox::Handle(uint32_t peer, const std::vector<uint8_t>& data, bool reliable) {
    NetReader r(data.data(), data.size());
    uint8_t version = 0, kindByte = 0;
    if (!r.U8(version) || !r.U8(kindByte)) {
        Log::Warning("NetworkManager: dropped a {0}-byte message from {1}: shorter than the 2-byte header",
                     data.size(), _m.PeerName(peer));
        return;
    }
    if (version != NetWireVersion) {
        Log::Warning("NetworkManager: dropped a message from {0}: wire version {1}, this peer speaks {2}",
                     _m.PeerName(peer), version, NetWireVersion);
        return;
    }
    // The enumeration has a fixed underlying type, so casting an unchecked byte is well defined. A
    // value such as 0 or 10 matches no case and reaches the warning below the switch.
    auto kind = static_cast<NetMessage>(kindByte);
    bool server = _m.IsServer();
    switch (kind) {
    // Variables and transforms travel both ways, so the server takes them at once while a client
    // must be welcomed first. The handlers get the whole message besides the reader, since the
    // server relays its bytes unchanged.
    case NetMessage::Variable:
        return (server || _m._welcomed) ? OnVariable(peer, r, data)
                                        : Drop(peer, kind, "it came before the welcome");
    case NetMessage::Transform:
        return (server || _m._welcomed) ? OnTransform(peer, r, data, reliable)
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
        // The welcome itself is exempt, as it is what sets _welcomed. Until then _localId is not
        // assigned and ownership could not be compared.
        if (kind != NetMessage::Welcome && !_m._welcomed)
            return Drop(peer, kind, "it came before the welcome");
        return FromServer(peer, kind, r);
    }
    Log::Warning("NetworkManager: dropped a message of unknown kind {0} from {1}", kindByte, _m.PeerName(peer));
}

void NetInbox::FromServer(uint32_t peer, NetMessage kind, NetReader& r) {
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
    // Handle lets six kinds through to here, five of which have a case above, so this is
    // ClientRpc.
    default:
        return OnRpc(peer, kind, r);
    }
}

void NetInbox::OnWelcome(uint32_t peer, NetReader& r) {
    Wire::Welcome m;
    if (!m.Read(r))
        return Drop(peer, m.kind, "wrong size");
    // A second welcome is refused because a new _localId would change which objects this client
    // takes for its own.
    if (_m._welcomed)
        return Drop(peer, m.kind, "this client was welcomed already");
    _m._localId = m.clientId;
    _m._welcomed = true;
    Log::Info("NetworkManager: connected as client {0}", m.clientId);
    // Listeners run last, so they find the local id and the welcomed state already set.
    for (auto& listener : _m._manager.onClientConnected)
        listener(m.clientId);
}

// Checks the message, finds or makes the object, fills in its variables and pose, registers it,
// and only then calls into its behaviours. The checks that need no object come first, so a message
// refused by them leaves the scene untouched.
void NetInbox::OnSpawn(uint32_t peer, NetReader& r) {
    Wire::Spawn m;
    if (!m.Read(r))
        return Drop(peer, m.kind, ReadFault(r));
    if (m.flags & ~Wire::KnownSpawnFlags)
        return Drop(peer, m.kind, fmt::format("unknown flags {:#x}", m.flags));
    if (m.id == 0 || _m._spawned.count(m.id))
        return Drop(peer, m.kind, fmt::format("object {} is already spawned here", m.id));
    // Parent id 0 means no parent. Any other parent must already be spawned here, so a parent's
    // spawn has to arrive before those of its children.
    NetworkObject* parent = nullptr;
    if (m.parentId != 0 && !(parent = _m.FindSpawned(m.parentId)))
        return Drop(peer, m.kind, fmt::format("its parent, object {}, does not exist", m.parentId));
    bool made = false;
    NetworkObject* object = SpawnTarget(peer, m, parent, made);
    if (!object)
        return;
    // Values are read before the object is registered, so a failure leaves no entry in _spawned. A
    // copy made for this message is destroyed again; an object placed in the scene is not this
    // message's to remove.
    if (!ReadValues(peer, m, *object)) {
        if (made)
            Destroy(object->sceneObject());
        return;
    }
    NetSession::SetLocalPose(*object, m.pose);
    object->_id = m.id;
    object->_owner = m.owner;
    object->_epoch = m.epoch;
    object->_spawned = true;
    object->_sceneObject = m.placed();
    object->_destroyWithScene = (m.flags & Wire::DestroyWithScene) != 0;
    object->_manager = &_m._manager;
    _m._spawned[m.id] = object;
    if (NetworkTransform* nt = object->networkTransform())
        ReplicaOf(*nt).Settle();
    // Called after everything else, so OnNetworkSpawn sees the variables, pose, id and owner in
    // place and the object can be found by its id.
    for (NetworkBehaviour* b : object->NetworkBehaviours())
        _m._runtime->Invoke(*b, "OnNetworkSpawn", [b] { b->OnNetworkSpawn(); });
}

// A placed object is looked up by its path in the scene; otherwise a copy of the template is
// instantiated. `made` becomes true for a copy, telling the caller that it must destroy it if a
// later step fails. On null the reason has been logged and nothing is left to undo.
NetworkObject* NetInbox::SpawnTarget(uint32_t peer, const Wire::Spawn& m, NetworkObject* parent, bool& made) {
    SceneObject* so = nullptr;
    if (m.placed()) {
        so = _m._runtime->scene().Find(m.path, true);
        NetworkObject* existing = so ? so->GetComponent<NetworkObject>() : nullptr;
        // An object that is already spawned is refused, since taking it again would put two ids in
        // _spawned for one object.
        if (!existing || existing->_spawned) {
            Drop(peer, m.kind, fmt::format("no unspawned NetworkObject at '{}' in this scene", m.path));
            return nullptr;
        }
        if (parent && so->parent() != &parent->sceneObject())
            so->SetParent(&parent->sceneObject(), false);
        return existing;
    }
    const Template* t = _m.TemplateAt(m.templateIndex);
    if (!t) {
        Drop(peer, m.kind,
             fmt::format("template {} is not in this peer's list (player template and {} network templates); "
                         "list the same templates on every peer",
                         m.templateIndex, _m._manager.networkTemplates().size()));
        return nullptr;
    }
    so = &SceneLoader::Instantiate(*_m._runtime, *t, parent ? &parent->sceneObject() : nullptr);
    made = true;
    if (auto* object = so->GetComponent<NetworkObject>())
        return object;
    // The copy is destroyed here because the caller, handed null, has no object through which to
    // do it.
    Drop(peer, m.kind, fmt::format("the copy of '{}' has no NetworkObject on its root", so->name()));
    Destroy(*so);
    return nullptr;
}

// Values carry no names and are matched by position, so the number of behaviours and the number of
// variables in each must agree exactly. Two behaviours with 2 and 1 variables need lists of length
// 2 and 1; lists of 1 and 2 are refused although the total is the same.
bool NetInbox::ReadValues(uint32_t peer, const Wire::Spawn& m, NetworkObject& object) {
    auto behaviours = object.NetworkBehaviours();
    if (m.values.size() != behaviours.size()) {
        Drop(peer, m.kind,
             fmt::format("it lists {} networked behaviours, this peer's copy has {}", m.values.size(),
                         behaviours.size()));
        return false;
    }
    for (size_t i = 0; i < behaviours.size(); ++i) {
        NetworkBehaviour& b = *behaviours[i];
        if (m.values[i].size() != b.variables().size()) {
            Drop(peer, m.kind,
                 fmt::format("a behaviour lists {} variables, this peer's {} has {}", m.values[i].size(),
                             b.TypeName(), b.variables().size()));
            return false;
        }
        for (size_t v = 0; v < m.values[i].size(); ++v) {
            const auto& value = m.values[i][v];
            // An absent value leaves the variable as it is; the empty reader made for it is not
            // used.
            NetReader bytes(value ? value->data() : nullptr, value ? value->size() : 0);
            if (value && !b.variables()[v]->ReadValue(bytes)) {
                Drop(peer, m.kind,
                     fmt::format("the value of variable '{}' does not read", b.variables()[v]->name()));
                return false;
            }
        }
    }
    return true;
}

void NetInbox::OnDespawn(uint32_t peer, NetReader& r) {
    Wire::Despawn m;
    if (!m.Read(r))
        return Drop(peer, m.kind, "wrong size");
    NetworkObject* object = Target(peer, m.kind, m.id);
    if (!object)
        return;
    // Unspawning comes first and happens either way; without the destroy flag the object stays in
    // the scene, no longer networked.
    _m.Unspawn(*object, true);
    if (m.destroy)
        NetSession::RetireCopy(object->sceneObject());
}

// Takes the new owner and epoch, settles which pose to go on from, and tells the behaviours if
// this client gained or lost the object.
void NetInbox::OnOwnerChange(uint32_t peer, NetReader& r) {
    Wire::OwnerChange m;
    if (!m.Read(r))
        return Drop(peer, m.kind, ReadFault(r));
    NetworkObject* object = Target(peer, m.kind, m.id);
    if (!object)
        return;
    // Has to be read before _owner is overwritten, since the difference between `was` and `now`
    // decides both the pose and the callbacks.
    bool was = object->_owner == _m._localId;
    object->_owner = m.owner;
    object->_epoch = m.epoch;
    bool now = m.owner == _m._localId;
    if (NetworkTransform* nt = object->networkTransform()) {
        // The reply carries the epoch just received, which lies in the range the server accepts
        // for the pose it awaits. If Begin recorded epoch 5 and sent it here, the reply is stamped
        // 5 and matches even if the server has since moved on to 6. It carries all fields because
        // the server refuses a partial final pose.
        if (was && !now && !nt->IsServerAuthoritative()) {
            // Where this peer left it is the latest pose there is: the next owner starts from it.
            _m.Send(NetworkManager::ServerClientId,
                    Wire::Encode(Wire::Transform{m.id, m.epoch, Wire::AllPoseFields, nt->CurrentPose()}));
            ReplicaOf(*nt).Settle();
        } else {
            ReplicaOf(*nt).OwnershipMoved(m.pose);
        }
    }
    // Nothing changed for this client, as when client 4 hears of an object passing from client 2
    // to client 3, so no callback is due.
    if (was == now)
        return;
    // A player cannot see a handover any other way in a headless run.
    Log::Info("NetworkManager: client {0} {1} object {2} ('{3}')", _m._localId,
              now ? "now owns" : "no longer owns", m.id, object->sceneObject().name());
    for (NetworkBehaviour* b : object->NetworkBehaviours()) {
        if (now)
            _m._runtime->Invoke(*b, "OnGainedOwnership", [b] { b->OnGainedOwnership(); });
        else
            _m._runtime->Invoke(*b, "OnLostOwnership", [b] { b->OnLostOwnership(); });
    }
}

void NetInbox::OnParent(uint32_t peer, NetReader& r) {
    Wire::Parent m;
    if (!m.Read(r))
        return Drop(peer, m.kind, ReadFault(r));
    NetworkObject* object = Target(peer, m.kind, m.id);
    if (!object)
        return;
    NetworkObject* parent = nullptr;
    // Both ids go through Target, so a missing parent leaves the object where it was.
    if (m.parentId != 0 && !(parent = Target(peer, m.kind, m.parentId)))
        return;
    // Attaching an object to itself or to one of its descendants would close a loop in the scene
    // tree.
    if (parent && (parent == object || parent->sceneObject().IsChildOf(object->sceneObject())))
        return Drop(peer, m.kind, fmt::format("it parents object {} under itself", m.id));
    // The pose in the message is local to the new parent, so it is applied after the object has
    // been attached.
    object->sceneObject().SetParent(parent ? &parent->sceneObject() : nullptr, false);
    NetSession::SetLocalPose(*object, m.pose);
    if (NetworkTransform* nt = object->networkTransform())
        ReplicaOf(*nt).Settle();
}

void NetInbox::OnVariable(uint32_t peer, NetReader& r, const std::vector<uint8_t>& data) {
    Wire::Variable m;
    if (!m.Read(r))
        return Drop(peer, m.kind, "wrong size");
    NetworkObject* object = nullptr;
    NetworkBehaviour* target = TargetBehaviour(peer, m.kind, m.id, m.behaviour, object);
    if (!target)
        return;
    NetworkBehaviour& b = *target;
    if (m.variable >= b.variables().size())
        return Drop(peer, m.kind, fmt::format("{} of object {} has no variable {}", b.TypeName(), m.id, m.variable));
    NetworkVariableBase& v = *b.variables()[m.variable];
    // Only the server checks the writer, and it does so before ReadValue changes the variable: the
    // variable must be open to its owner and the sender must be that owner. A client skips this
    // because its messages come from the server.
    if (_m.IsServer()) {
        if (v.writePermission() == NetworkVariableWritePermission::Server)
            return Drop(peer, m.kind, fmt::format("'{}' of object {} is written by the server only", v.name(), m.id));
        if (object->_owner != peer)
            return Drop(peer, m.kind,
                        fmt::format("'{}' of object {} is written by its owner, client {}", v.name(), m.id,
                                    object->_owner));
    }
    NetReader value(m.value.data(), m.value.size());
    if (!v.ReadValue(value))
        return Drop(peer, m.kind, fmt::format("the value of '{}' has the wrong size", v.name()));
    // Reached once the value has been read, so a value that fails is not passed on. The original
    // bytes go to the other clients that may read the variable; the writer has the value already.
    if (_m.IsServer())
        for (uint32_t c : _m._clients)
            if (c != NetworkManager::ServerClientId && c != peer && _m.CanRead(*object, v, c))
                _m.Send(c, data);
}

bool NetInbox::CoolingDown(uint32_t peer, const std::string& name, uint32_t rpcId) {
    double now = _m._runtime->clock().Now();
    Cooldown& c = _cooldowns[{peer, rpcId}];
    if (now >= c.until) {
        c = Cooldown{now + _m._manager.expensiveRpcCooldownSeconds(), false};
        return false;
    }
    if (!c.warned)
        Log::Warning("NetworkManager: dropped {0} from {1}: called again within its {2} s cooldown; further "
                     "calls within it are dropped without a line",
                     name, _m.PeerName(peer), _m._manager.expensiveRpcCooldownSeconds());
    c.warned = true;
    return true;
}

void NetInbox::OnRpc(uint32_t peer, NetMessage kind, NetReader& r) {
    Wire::Rpc m;
    // One body type serves both directions, so the kind is filled in from the header rather than
    // fixed by the type.
    m.kind = kind;
    if (!m.Read(r))
        return Drop(peer, kind, "wrong size");
    NetworkObject* object = nullptr;
    NetworkBehaviour* target = TargetBehaviour(peer, kind, m.id, m.behaviour, object);
    if (!target)
        return;
    NetworkBehaviour& b = *target;
    const NetworkBehaviour::Rpc* rpc = b.FindRpc(m.rpcId);
    bool toServer = kind == NetMessage::ServerRpc;
    // An RPC registered for the other direction counts as unknown, so a client cannot have the
    // server run a client RPC, nor the reverse.
    if (!rpc || rpc->toServer != toServer)
        return Drop(peer, kind, fmt::format("unknown RPC id {} on {} of object {}", m.rpcId, b.TypeName(), m.id));
    if (toServer && rpc->requireOwnership && object->_owner != peer)
        return Drop(peer, kind,
                    fmt::format("{} requires ownership of object {}, owned by client {}", rpc->name, m.id,
                                object->_owner));
    // Checked after the id and ownership, so a call refused for those does not start the cooldown.
    // The arguments are read later, so a call with bad arguments does start it.
    if (toServer && rpc->expensive && CoolingDown(peer, rpc->name, m.rpcId))
        return;
    NetReader args(m.arguments.data(), m.arguments.size());
    // Starts true so that the drop below is logged only when the RPC itself reports that its
    // arguments did not read.
    bool fits = true;
    _m._runtime->Invoke(b, rpc->name.c_str(), [&] { fits = rpc->invoke(args, peer); });
    if (!fits)
        Drop(peer, kind, fmt::format("the arguments of {} have the wrong size", rpc->name));
}

// Sorts a pose into one of three: the final pose a handover waits for, a stale one to ignore, or
// an ordinary update. The server passes ordinary updates to TransformAtServer for its ownership
// checks; a client applies them to its replica.
void NetInbox::OnTransform(uint32_t peer, NetReader& r, const std::vector<uint8_t>& data, bool reliable) {
    Wire::Transform m;
    if (!m.Read(r)) {
        if (r.nonFinite())
            return Drop(peer, m.kind, "a non-finite number in the pose");
        if (r.ok() && !m.maskKnown()) // the header read; its mask did not
            return Drop(peer, m.kind,
                        fmt::format("field mask {:#x} is not a set of position, rotation and scale", m.mask));
        return Drop(peer, m.kind, "wrong size");
    }
    NetworkObject* object = Target(peer, m.kind, m.id);
    if (!object)
        return;
    NetworkTransform* nt = object->networkTransform();
    if (!nt)
        return Drop(peer, m.kind, fmt::format("object {} has no network transform", m.id));
    // Has to come before the stale check and the owner check, both of which could refuse this
    // sender: it no longer owns the object and its epoch may be behind. With a handover begun at
    // epoch 5 and the object now at 7, stamps 5 to 7 are taken as the final pose, while 4 was sent
    // before the change and falls through as stale.
    if (_m.IsServer() && object->_handoverFrom == peer && m.epoch >= object->_handoverEpoch &&
        m.epoch <= object->_epoch) {
        // Complete hands this pose to the new owner and the other clients as a full one, so a
        // missing field would spread a default in its place.
        if (m.mask != Wire::AllPoseFields)
            return Drop(peer, m.kind, fmt::format("the final pose of object {} must carry every field", m.id));
        return _m._handovers->Complete(*object, m.pose);
    }
    if (m.epoch < object->_epoch)
        return; // sent under the previous owner, overtaken by the ownership change
    if (_m.IsServer())
        return TransformAtServer(peer, *object, m, data, reliable);
    // A peer that may commit this transform itself keeps its own pose and ignores the one
    // received.
    if (nt->CanCommitToTransform())
        return;
    ReplicaOf(*nt).Receive(m.pose, m.mask, false);
}

void NetInbox::TransformAtServer(uint32_t peer, NetworkObject& object, const Wire::Transform& m,
                                 const std::vector<uint8_t>& data, bool reliable) {
    NetworkTransform* nt = object.networkTransform();
    if (nt->IsServerAuthoritative())
        return Drop(peer, m.kind, fmt::format("the transform of object {} is the server's", m.id));
    // OnTransform has already dropped older epochs, so past this check the message's epoch equals
    // the object's.
    if (m.epoch > object._epoch)
        return Drop(peer, m.kind, fmt::format("ownership epoch {} of object {} is not issued yet", m.epoch, m.id));
    if (object._owner != peer)
        return Drop(peer, m.kind, fmt::format("object {} is owned by client {}", m.id, object._owner));
    ReplicaOf(*nt).Receive(m.pose, m.mask, false);
    // Relayed as it came and with the same reliability, leaving out the sender, which the pose
    // came from. The epoch in it is the current one, so it needs no new encoding.
    _m.SendToClients(data, reliable, peer);
}

} // namespace Engine
