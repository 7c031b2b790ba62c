/*
 * Registers each variable with its behaviour, decides whether the local peer may write it, and
 * reports local changes to the session by behaviour and index.
 */
#include "engine/net/NetworkVariableBase.h"

#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/internal/NetSession.h"
#include "engine/net/NetworkObject.h"

namespace Engine {

// AddVariable receives this pointer before the name and permissions are initialised, so it must
// not read them.
NetworkVariableBase::NetworkVariableBase(NetworkBehaviour* owner, std::string name,
                                         NetworkVariableReadPermission read,
                                         NetworkVariableWritePermission write)
    : _behaviour(owner), _index(owner->AddVariable(this)), _name(std::move(name)), _read(read),
      _write(write) {}

bool NetworkVariableBase::CanWrite() const {
    NetworkObject* object = _behaviour->networkObject();
    if (!object || !object->IsSpawned())
        return true; // the initial value, sent with the spawn
    if (_write == NetworkVariableWritePermission::Server)
        return _behaviour->IsServer();
    return object->IsOwner();
}

void NetworkVariableBase::Changed() {
    // An unspawned object has nothing to report yet: its values travel with the spawn.
    NetworkObject* object = _behaviour->networkObject();
    if (object && object->IsSpawned())
        if (NetworkManager* manager = object->networkManager())
            SessionOf(*manager).VariableChanged(*_behaviour, _index);
}

} // namespace Engine
