#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/net/NetCodec.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

namespace Engine {

class NetworkManager;
class NetworkObject;
class NetworkVariableBase;

// How a server RPC may be called.
struct ServerRpcOptions {
    // Only the object's owner may call it.
    bool requireOwnership = false;
    // Its handler is costly (it rebuilds or re-sends much): the server drops a client's further calls
    // within the manager's expensiveRpcCooldownSeconds of its last accepted one, with one warning per
    // cooldown.
    bool expensive = false;
};

// What a server RPC handler learns about its call.
struct ServerRpcParams {
    uint32_t senderClientId = 0;
};

// A behaviour of a networked object (the nearest NetworkObject on its object or above): the peer's role,
// ownership, the network lifecycle, networked variables (NetworkVariable members) and RPCs.
//
// RPCs are registered in the constructor under the 32-bit identifier they carry on the wire, and are
// reliable and ordered with the object's other messages. A server RPC runs on the server with the
// sender's client id (on a host it runs at once when the host calls it); a client RPC runs on every client,
// the host included. Arguments travel through NetCodec<T>.
class NetworkBehaviour : public Behaviour {
public:
    NetworkObject* networkObject() const;
    NetworkManager* networkManager() const;
    bool IsServer() const;
    bool IsHost() const;
    bool IsClient() const;
    bool IsOwner() const;
    bool IsSpawned() const;
    uint32_t OwnerClientId() const;

    // Network lifecycle: after the object is spawned here (its variables already hold the spawn's values),
    // before it is despawned here, and when the local peer gains or loses ownership.
    virtual void OnNetworkSpawn() {}
    virtual void OnNetworkDespawn() {}
    virtual void OnGainedOwnership() {}
    virtual void OnLostOwnership() {}

    template <class... A>
    void RegisterServerRpc(uint32_t id, std::string name, ServerRpcOptions options,
                           std::type_identity_t<std::function<void(const ServerRpcParams&, A...)>> handler) {
        AddRpc(id, Rpc{std::move(name), true, options.requireOwnership, options.expensive,
                       [handler = std::move(handler)](NetReader& r, uint32_t sender) {
                           return Decode<A...>(
                               r, [&](auto&... args) { handler(ServerRpcParams{sender}, args...); });
                       }});
    }
    template <class... A>
    void RegisterServerRpc(uint32_t id, std::string name, bool requireOwnership,
                           std::type_identity_t<std::function<void(const ServerRpcParams&, A...)>> handler) {
        RegisterServerRpc<A...>(id, std::move(name), ServerRpcOptions{requireOwnership, false},
                                std::move(handler));
    }
    template <class... A>
    void RegisterClientRpc(uint32_t id, std::string name,
                           std::type_identity_t<std::function<void(A...)>> handler) {
        AddRpc(id, Rpc{std::move(name), false, false, false, [handler = std::move(handler)](NetReader& r, uint32_t) {
                           return Decode<A...>(r, [&](auto&... args) { handler(args...); });
                       }});
    }
    // From a client (or the host) to the server. Refused with an error before spawn, or without
    // ownership when the RPC requires it.
    template <class... A> void SendServerRpc(uint32_t id, const A&... args) {
        NetWriter w;
        (NetCodec<A>::Write(w, args), ...);
        SendRpc(id, true, w.bytes());
    }
    // From the server to every client, the host included. Refused with an error elsewhere.
    template <class... A> void SendClientRpc(uint32_t id, const A&... args) {
        NetWriter w;
        (NetCodec<A>::Write(w, args), ...);
        SendRpc(id, false, w.bytes());
    }

private:
    // The rest is the engine's: the session, its inbox and the variables reach it.
    friend class NetInbox;
    friend class NetSession;
    friend class NetworkVariableBase;

    struct Rpc {
        std::string name;
        bool toServer;
        bool requireOwnership;
        bool expensive;
        // Decodes the arguments and runs the handler; false when the payload does not fit them.
        std::function<bool(NetReader&, uint32_t sender)> invoke;
    };
    const Rpc* FindRpc(uint32_t id) const;
    const std::vector<NetworkVariableBase*>& variables() const { return _variables; }
    int AddVariable(NetworkVariableBase* variable);

    template <class... A, class F> static bool Decode(NetReader& r, F&& call) {
        std::tuple<std::decay_t<A>...> args;
        bool ok = std::apply(
            [&](auto&... a) { return (true && ... && NetCodec<std::decay_t<decltype(a)>>::Read(r, a)); },
            args);
        if (!ok || !r.AtEnd())
            return false;
        std::apply(call, args);
        return true;
    }
    void AddRpc(uint32_t id, Rpc rpc);
    void SendRpc(uint32_t id, bool toServer, const std::vector<uint8_t>& payload);

    std::vector<NetworkVariableBase*> _variables;
    std::map<uint32_t, Rpc> _rpcs;
};

} // namespace Engine
