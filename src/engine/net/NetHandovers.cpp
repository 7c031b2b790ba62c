/*
 * Passes an owner-driven object from one client to the next so that the new owner starts from the
 * previous owner's final pose. Begin notes whom the server waits for and sends the ownership
 * change with the new owner set apart. The new owner is told by Complete, when the final pose
 * arrives, or by Expire, when the deadline passes first. _handoverFrom holds NoClient while no
 * pose is awaited.
 */
#include "engine/net/internal/NetHandovers.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/net/internal/NetSession.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkTransform.h"
#include "engine/net/internal/NetPoseReplica.h"
#include "engine/net/internal/NetWire.h"

#include <algorithm>

namespace Engine {

// Returns false, with nothing changed, when there is no remote client's pose to wait for.
bool NetHandovers::Begin(NetworkObject& object, uint32_t previous, const NetPose& latest) {
    NetworkTransform* nt = object.networkTransform();
    const auto& clients = _m._clients;
    bool remotePrevious = previous != NetworkManager::ServerClientId &&
                          std::find(clients.begin(), clients.end(), previous) != clients.end();
    if (!nt || nt->IsServerAuthoritative() || (!remotePrevious && object._handoverFrom == NetworkManager::NoClient))
        return false;
    // Handed on again before the final pose came: the pose still awaited is the first owner's.
    if (object._handoverFrom == NetworkManager::NoClient) {
        object._handoverFrom = previous;
        // OnTransform takes a final pose stamped with an epoch from this one up to the current
        // one, so a second handover must not move it.
        object._handoverEpoch = object._epoch;
    }
    object._handoverDeadline = _m._runtime->clock().Now() + _m._manager.handoverTimeoutSeconds();
    ReplicaOf(*nt).handoverPending = true;
    _m.SendToClients(_m.OwnerChangeMessage(object, latest), true, object._owner);
    return true;
}

void NetHandovers::Complete(NetworkObject& object, const NetPose& pose) {
    uint32_t from = object._handoverFrom;
    object._handoverFrom = NetworkManager::NoClient;
    NetworkTransform* nt = object.networkTransform();
    ReplicaOf(*nt).handoverPending = false;
    if (object._owner == _m._localId) {
        ReplicaOf(*nt).OwnershipMoved(pose);
    } else {
        ReplicaOf(*nt).Receive(pose, Wire::AllPoseFields, false);
        _m.Send(object._owner, _m.OwnerChangeMessage(object, pose));
    }
    // Encoded anew under the current epoch: the sender may have stamped an older one, which the
    // other clients would discard as stale.
    auto final = Wire::Encode(Wire::Transform{object._id, object._epoch, Wire::AllPoseFields, pose});
    for (uint32_t c : _m._clients)
        if (c != NetworkManager::ServerClientId && c != from && c != object._owner)
            _m.Send(c, final);
}

void NetHandovers::Expire() {
    double now = _m._runtime->clock().Now();
    for (NetworkObject* object : _m.SpawnedObjects()) {
        if (object->_handoverFrom == NetworkManager::NoClient || now < object->_handoverDeadline)
            continue;
        Log::Warning(
            "NetworkManager: {0} did not hand over object {1} ('{2}') within {3} s; client {4} takes "
            "it from the server's pose",
            _m.PeerName(object->_handoverFrom), object->_id, object->sceneObject().name(),
            _m._manager.handoverTimeoutSeconds(), object->_owner);
        object->_handoverFrom = NetworkManager::NoClient;
        // With the wait over, a late final pose stamped 5 meets epoch 6 and is discarded as stale
        // by OnTransform.
        object->_epoch++;
        NetworkTransform* nt = object->networkTransform();
        ReplicaOf(*nt).handoverPending = false;
        NetPose pose = nt->LatestPose();
        if (object->_owner == _m._localId)
            ReplicaOf(*nt).OwnershipMoved(pose);
        _m.SendToClients(_m.OwnerChangeMessage(*object, pose));
    }
}

} // namespace Engine
