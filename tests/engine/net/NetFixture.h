/*
 * Gives network tests several peers in one process, each with its own runtime and clock, that talk
 * over loopback UDP. The fixture registers the net types and builds the templates first, because a
 * peer takes its player and spawnable templates from that list as it is made. StartHost and Join
 * then start a peer, and tests read its state through Find and the counters that Probe keeps. The
 * caller owns a peer; the fixture's peers list holds a plain pointer to it, so a peer has to
 * outlive the use of that list.
 */
#pragma once

#include "engine/core/runtime/Clock.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/files/Template.h"
#include "engine/core/objects/Transform.h"
#include "engine/net/NetTypes.h"
#include "engine/net/NetworkBehaviour.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/NetworkTransform.h"
#include "engine/net/NetworkVariable.h"
#include "engine/net/UdpTransport.h"
#include "PeerPump.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace NetTesting {

// Shared by the registrations in Probe and by tests that write RPC packets by hand, so both sides
// agree on the number.
constexpr uint32_t PingRpc = 1001;
constexpr uint32_t OwnedRpc = 1002;
constexpr uint32_t ShoutRpc = 1003;

// A networked behaviour with one variable of each write permission and one RPC of each kind.
class Probe : public Engine::NetworkBehaviour {
public:
    // MakeTemplate asks for the component by this same string; change both together.
    static void Describe(Engine::TypeBuilder<Probe>& t) { t.Name("NetTest.Probe"); }
    // Declaration order matters: packets name a variable by its index, and PacketTests takes score
    // as 0 and label as 1. A new variable belongs after these.
    Engine::NetworkVariable<int> score{this, "score", 0};
    Engine::NetworkVariable<std::string> label{this, "label", "",
                                               Engine::NetworkVariableReadPermission::Everyone,
                                               Engine::NetworkVariableWritePermission::Owner};
    Engine::NetworkVariable<int> secret{this, "secret", 0, Engine::NetworkVariableReadPermission::Owner,
                                        Engine::NetworkVariableWritePermission::Server};
    std::vector<std::pair<uint32_t, int>> pings; // sender, value
    std::vector<uint32_t> owned;
    std::vector<int> shouts;
    // May be left empty. When set, it runs inside the RPC, after the value has been added to
    // shouts.
    std::function<void(int)> onShout;
    int spawns = 0;
    int despawns = 0;
    std::vector<uint32_t> spawnedWith; // the ids spawned on this peer when this one spawned

    Probe() {
        // The false lets any client call it on any player's object; PacketTests relies on that to
        // ping the host's player from another client. OwnedServerRpc passes true and is refused
        // unless the sender owns the object.
        RegisterServerRpc<int>(
            PingRpc, "PingServerRpc", false,
            [this](const Engine::ServerRpcParams& p, int v) { pings.emplace_back(p.senderClientId, v); });
        RegisterServerRpc<>(OwnedRpc, "OwnedServerRpc", true,
                            [this](const Engine::ServerRpcParams& p) { owned.push_back(p.senderClientId); });
        RegisterClientRpc<int>(ShoutRpc, "ShoutClientRpc", [this](int v) {
            shouts.push_back(v);
            if (onShout)
                onShout(v);
        });
    }
    void OnNetworkSpawn() override {
        ++spawns;
        // Cleared first, so the list shows the latest spawn alone, while spawns keeps counting
        // over all of them.
        spawnedWith.clear();
        for (Engine::NetworkObject* o : networkManager()->SpawnedObjects())
            spawnedWith.push_back(o->NetworkObjectId());
    }
    void OnNetworkDespawn() override { ++despawns; }
};

// Probe comes before the optional NetworkTransform, and hand-written packets address it as
// behaviour 0. With ownerAuthoritative set, the host accepts poses sent by the object's owner.
inline std::shared_ptr<Engine::Template> MakeTemplate(const std::string& name, bool withTransform) {
    nlohmann::json components =
        nlohmann::json::array({{{"type", "Engine.NetworkObject"}}, {{"type", "NetTest.Probe"}}});
    if (withTransform)
        components.push_back(
            {{"type", "Engine.NetworkTransform"}, {"fields", {{"ownerAuthoritative", true}}}});
    return std::make_shared<Engine::Template>(nlohmann::json{{"name", name}, {"components", components}},
                                              name + ".json");
}

// One peer: its own runtime on a manual clock, with a manager and transport on loopback.
struct Peer {
    // The runtime takes ownership of the clock through the unique_ptr below; this pointer is kept
    // so that tests can move time and must not be deleted. It has to be declared before runtime,
    // since members are initialised in that order.
    Engine::ManualClock* clock = new Engine::ManualClock();
    Engine::Runtime runtime{std::unique_ptr<Engine::Clock>(clock)};
    Engine::NetworkManager* manager = nullptr;
    Engine::UdpTransport* transport = nullptr;

    explicit Peer(const std::vector<std::shared_ptr<Engine::Template>>& templates, bool withPlayer = true) {
        auto& object = runtime.scene().CreateObject("Network");
        manager = &object.AddComponent<Engine::NetworkManager>();
        // Nothing here adds a transport: the lookup counts on one being present once the manager
        // has been added.
        transport = object.GetComponent<Engine::UdpTransport>();
        // Port 0 lets the system pick a free port, so the real one is known from boundPort() after
        // the host has started.
        transport->SetConnectionData("127.0.0.1", 0, "127.0.0.1");
        transport->SetShutdownGraceSeconds(0.2f);
        // The first template is the player's. The loop starts at 1 either way, so without a player
        // that template is not registered at all. An empty list throws from at(0) when a player is
        // wanted.
        if (withPlayer)
            manager->SetPlayerTemplate(templates.at(0));
        for (size_t i = 1; i < templates.size(); ++i)
            manager->AddNetworkTemplate(templates[i]);
    }

    // The spawned object of that name and owner here, or null.
    Engine::NetworkObject* Find(const std::string& name,
                                uint32_t owner = Engine::NetworkManager::NoClient) const {
        // NoClient matches every owner. If several objects fit, the first in SpawnedObjects() is
        // returned.
        for (Engine::NetworkObject* o : manager->SpawnedObjects())
            if (o->sceneObject().name() == name &&
                (owner == Engine::NetworkManager::NoClient || o->OwnerClientId() == owner))
                return o;
        return nullptr;
    }
    Probe* PlayerProbe(uint32_t owner) const {
        auto* o = Find("Player", owner);
        return o ? o->GetComponent<Probe>() : nullptr;
    }
    // The template must contain a NetworkObject, as those from MakeTemplate do; the result of the
    // lookup is used without a null check.
    Engine::NetworkObject& Spawn(const std::shared_ptr<Engine::Template>& t) {
        auto& object = Engine::SceneLoader::Instantiate(runtime, *t);
        auto* n = object.GetComponent<Engine::NetworkObject>();
        n->Spawn();
        return *n;
    }
};

class NetFixture : public ::testing::Test, public PeerPump<Peer> {
protected:
    NetFixture() {
        Engine::RegisterNetTypes();
        Engine::TypeRegistry::Register<Probe>();
        // Player must stay first, because Peer takes element 0 as the player template. Crate is
        // the one without a NetworkTransform.
        templates = {MakeTemplate("Player", true), MakeTemplate("Ball", true), MakeTemplate("Crate", false)};
    }

    std::unique_ptr<Peer> NewPeer(bool withPlayer = true) {
        return std::make_unique<Peer>(templates, withPlayer);
    }

    // A failed start is recorded as a test failure but still returns the peer, so the test runs
    // on.
    std::unique_ptr<Peer> StartHost(bool withPlayer = true) {
        auto p = NewPeer(withPlayer);
        EXPECT_TRUE(p->manager->StartHost());
        peers.push_back(p.get());
        return p;
    }
    std::unique_ptr<Peer> Join(const Peer& host) {
        auto p = NewPeer();
        // StartClient goes in as a callable, which leaves JoinServer to choose the moment it runs.
        JoinServer(*p, host, [&] { return p->manager->StartClient(); });
        return p;
    }

    // The peers of a test share these objects and register them in the same order.
    std::vector<std::shared_ptr<Engine::Template>> templates;
};

} // namespace NetTesting
