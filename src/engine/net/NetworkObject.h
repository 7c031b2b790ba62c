#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

class NetworkBehaviour;
class NetworkManager;
class NetworkTransform;
class Transform;

// Makes its object (and the objects below it up to the next NetworkObject) one networked object: an id
// given by the server, an owning client, and a spawned state. Spawn, despawn, ownership and parenting
// are the server's; on other peers they log an error and change nothing.
//
// Objects spawned at run time must be copies of one of the manager's templates (matched by the object's
// name, which a copy keeps); objects placed in the scene are spawned when the server starts and matched on
// the clients by their path in the scene.
class NetworkObject : public Behaviour {
public:
    static void Describe(TypeBuilder<NetworkObject>& t);
    ~NetworkObject() override;

    uint32_t NetworkObjectId() const { return _id; }
    uint32_t OwnerClientId() const { return _owner; }
    bool IsSpawned() const { return _spawned; }
    bool IsOwner() const;
    // Placed in the scene rather than copied from a template.
    bool IsSceneObject() const { return _sceneObject; }
    bool DestroyWithScene() const { return _destroyWithScene; }
    NetworkManager* networkManager() const;

    // Spawns on every peer, owned by the server (or by `clientId`). destroyWithScene: the object belongs
    // to the scene it was spawned in and goes when that scene is unloaded.
    void Spawn(bool destroyWithScene = false);
    void SpawnWithOwnership(uint32_t clientId, bool destroyWithScene = false);
    // Removes the object from every peer; destroys its scene object here too unless destroy is false.
    void Despawn(bool destroy = true);
    void ChangeOwnership(uint32_t clientId);
    void RemoveOwnership();
    // Parents this object under another spawned networked object's transform (or a transform that carries
    // one) on every peer. worldPositionStays false: the pose values become local to the new parent.
    bool TrySetParent(NetworkObject* parent, bool worldPositionStays = true);
    bool TrySetParent(Transform& parent, bool worldPositionStays = true);
    bool TryRemoveParent(bool worldPositionStays = true);

    // The networked behaviours of this object, in hierarchy order; their index is their wire identity.
    std::vector<NetworkBehaviour*> NetworkBehaviours() const;
    // The object's network transform (the first one on its own scene object), if any.
    NetworkTransform* networkTransform() const;
    // Counts ownership changes; transforms carry it so that poses from a previous owner are dropped.
    uint32_t ownershipEpoch() const { return _epoch; }

    void OnDestroy() override;

private:
    friend class NetHandovers;
    friend class NetInbox;
    friend class NetSession;
    uint32_t _id = 0;
    uint32_t _owner = 0;
    uint32_t _epoch = 0;
    bool _spawned = false;
    bool _sceneObject = false;
    bool _destroyWithScene = false;
    NetworkManager* _manager = nullptr; // while spawned
    // Server side, while the previous owner's final pose is awaited (see NetworkManager::ChangeOwnership).
    uint32_t _handoverFrom = 0xFFFFFFFFu;
    uint32_t _handoverEpoch = 0;
    double _handoverDeadline = 0; // runtime clock, s: past it the server completes without the final pose
};

} // namespace Engine
