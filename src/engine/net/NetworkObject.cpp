/*
 * Holds the identity and ownership side of a networked object and hands the real work to the
 * manager's session. Spawning, despawning, ownership and parenting first pass through
 * ServerManager, which yields a manager only on a server. The session then carries out the change,
 * and being destroyed is reported back to it while the object still has a manager.
 */
#include "engine/net/NetworkObject.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkTransform.h"
#include "engine/net/internal/NetSession.h"

namespace Engine {

void NetworkObject::Describe(TypeBuilder<NetworkObject>& t) {
    t.Name("Engine.NetworkObject");
}

// Passes false where OnDestroy passes true, so the session can tell the two calls apart. An object
// without a manager has nothing to report.
NetworkObject::~NetworkObject() {
    if (_manager)
        SessionOf(*_manager).ObjectDestroyed(*this, false);
}

bool NetworkObject::IsOwner() const {
    NetworkManager* m = networkManager();
    // The owner field starts at 0, which is also the server's id, so a matching id proves nothing
    // unless a session is listening.
    return m && m->IsListening() && m->LocalClientId() == _owner;
}

NetworkManager* NetworkObject::networkManager() const {
    // Before a spawn there is no stored manager, so the scene's runtime is searched instead. The
    // result can be null, and callers check for that.
    return _manager ? _manager : NetworkManager::Of(sceneObject().scene().runtime());
}

namespace {
// Returns the manager only if this peer is a server; otherwise it logs which action was refused
// and returns null, which makes the callers skip their work.
NetworkManager* ServerManager(const NetworkObject& object, const char* what) {
    NetworkManager* m = object.networkManager();
    if (!m || !m->IsServer()) {
        Log::Error("NetworkObject '{0}': {1} is the server's; this peer is not a server",
                   object.sceneObject().Path(), what);
        return nullptr;
    }
    return m;
}
} // namespace

void NetworkObject::Spawn(bool destroyWithScene) {
    SpawnWithOwnership(NetworkManager::ServerClientId, destroyWithScene);
}

void NetworkObject::SpawnWithOwnership(uint32_t clientId, bool destroyWithScene) {
    if (NetworkManager* m = ServerManager(*this, "spawning"))
        SessionOf(*m).SpawnObject(*this, clientId, destroyWithScene);
}

void NetworkObject::Despawn(bool destroy) {
    if (NetworkManager* m = ServerManager(*this, "despawning"))
        SessionOf(*m).DespawnObject(*this, destroy);
}

void NetworkObject::ChangeOwnership(uint32_t clientId) {
    if (NetworkManager* m = ServerManager(*this, "changing the owner"))
        SessionOf(*m).ChangeOwnership(*this, clientId);
}

void NetworkObject::RemoveOwnership() {
    ChangeOwnership(NetworkManager::ServerClientId);
}

bool NetworkObject::TrySetParent(NetworkObject* parent, bool worldPositionStays) {
    NetworkManager* m = ServerManager(*this, "parenting");
    // On a peer that is not a server the null manager short-circuits to false, and the session is
    // not asked.
    return m && SessionOf(*m).SetParent(*this, parent, worldPositionStays);
}

bool NetworkObject::TrySetParent(Transform& parent, bool worldPositionStays) {
    auto* target = parent.GetComponent<NetworkObject>();
    if (!target) {
        Log::Error("NetworkObject '{0}': cannot parent under '{1}', which carries no NetworkObject",
                   sceneObject().Path(), parent.sceneObject().Path());
        return false;
    }
    return TrySetParent(target, worldPositionStays);
}

bool NetworkObject::TryRemoveParent(bool worldPositionStays) {
    // A null parent means no parent; the cast names the pointer overload explicitly.
    return TrySetParent(static_cast<NetworkObject*>(nullptr), worldPositionStays);
}

std::vector<NetworkBehaviour*> NetworkObject::NetworkBehaviours() const {
    std::vector<NetworkBehaviour*> out;
    // The search also reaches behaviours under nested NetworkObjects, so each is kept only if this
    // object is its own. The filter preserves the search order, which the indices depend on.
    for (NetworkBehaviour* b : sceneObject().GetComponentsInChildren<NetworkBehaviour>(true))
        if (b->networkObject() == this)
            out.push_back(b);
    return out;
}

NetworkTransform* NetworkObject::networkTransform() const {
    return GetComponent<NetworkTransform>();
}

void NetworkObject::OnDestroy() {
    if (_manager)
        SessionOf(*_manager).ObjectDestroyed(*this, true);
}

} // namespace Engine
