#pragma once

#include "engine/net/NetMessage.h"
#include "engine/net/internal/NetWire.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Engine {

class NetworkBehaviour;
class NetSession;
class NetworkObject;

// What reaches a network manager: the transport's events, taken in its Input slot, and every message
// checked before it touches the scene. A bad message is dropped with a warning that names the peer and the
// session goes on (README.md, "Wire format"). Engine-internal; runs on the manager's thread.
class NetInbox {
public:
    explicit NetInbox(NetSession& session) : _m(session) {}

    // Every event the transport holds now (at most MaxEventsPerFrame), then the handovers that timed out.
    void Receive();
    void Handle(uint32_t peer, const std::vector<uint8_t>& data, bool reliable);
    // A client left or the session stopped: its cooldowns go.
    void Forget(uint32_t client);
    void Clear() { _cooldowns.clear(); }

    // Limits the events taken in one frame so that a flood cannot stall it; the rest wait for the next.
    static constexpr int MaxEventsPerFrame = 4096;

private:
    void Drop(uint32_t peer, NetMessage kind, std::string_view reason) const;
    // A spawned object by id, or a warning naming the peer (quietly for an id already despawned).
    NetworkObject* Target(uint32_t peer, NetMessage kind, uint32_t id) const;
    // Networked behaviour `index` of spawned object `id` (set in `object`), or null; a drop is logged where
    // the sender erred.
    NetworkBehaviour* TargetBehaviour(uint32_t peer, NetMessage kind, uint32_t id, uint16_t index,
                                      NetworkObject*& object) const;
    // Whether an expensive server RPC from `peer` is within its cooldown (and so dropped).
    bool CoolingDown(uint32_t peer, const std::string& name, uint32_t rpcId);
    void FromServer(uint32_t peer, NetMessage kind, NetReader& r);

    void OnWelcome(uint32_t peer, NetReader& r);
    void OnSpawn(uint32_t peer, NetReader& r);
    // The unspawned object a Spawn names, made from its template when it is not placed; null after a drop.
    NetworkObject* SpawnTarget(uint32_t peer, const Wire::Spawn& m, NetworkObject* parent, bool& made);
    // The spawn's values into the object's variables; false after a drop.
    bool ReadValues(uint32_t peer, const Wire::Spawn& m, NetworkObject& object);
    void OnDespawn(uint32_t peer, NetReader& r);
    void OnOwnerChange(uint32_t peer, NetReader& r);
    void OnParent(uint32_t peer, NetReader& r);
    void OnVariable(uint32_t peer, NetReader& r, const std::vector<uint8_t>& data);
    void OnRpc(uint32_t peer, NetMessage kind, NetReader& r);
    void OnTransform(uint32_t peer, NetReader& r, const std::vector<uint8_t>& data, bool reliable);
    // A client's pose for an object, on the server; relayed to the others when it is the owner's.
    void TransformAtServer(uint32_t peer, NetworkObject& object, const Wire::Transform& m,
                           const std::vector<uint8_t>& data, bool reliable);

    NetSession& _m;
    struct Cooldown {
        double until = 0; // runtime clock, s
        bool warned = false;
    };
    std::map<std::pair<uint32_t, uint32_t>, Cooldown> _cooldowns; // (client, rpc id)
};

} // namespace Engine
