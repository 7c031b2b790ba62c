/*
 * Builds complete session peers inside one test process, each with its own runtime, scene and
 * clock, and gives tests ways to start, join and inspect them. SessionScene and MakePart produce
 * the JSON and templates that a SessionPeer loads; the fixture creates peers from its `layout` and
 * `parts` and lists them for the pump. Type registration, preferences and the address resolver are
 * process-wide, so the fixture sets them before a peer can load and resets the last two at the
 * end. Tests own the peers they are given, while `peers` holds plain pointers to them.
 */
#pragma once

#include "engine/core/files/Preferences.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/files/Template.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/UdpTransport.h"
#include "engine/render/MeshRenderer.h"
#include "shared_session/LobbyManager.h"
#include "shared_session/NetworkingUtils.h"
#include "shared_session/PlayerLauncher.h"
#include "shared_session/PlayerPainter.h"
#include "shared_session/SceneBuilder.h"
#include "shared_session/SharedSessionTypes.h"
#include "shared_session/TableHolder.h"
#include "support/TempDir.h"
#include "PeerPump.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace SessionTesting {

using Json = nlohmann::json;

// Behaviour indices on the wire: the session object's networked behaviours (builder, requester, enforcer)
// and the avatar's (transform, painter, camera follow).
inline constexpr uint16_t SceneBuilderIndex = 0;
// Counts networked behaviours only: the NetworkObject listed first on the session object takes no
// index, so the builder is 0 and this is 1.
inline constexpr uint16_t RequesterIndex = 1;
// Equal to RequesterIndex but counted on the avatar; an index means something only together with
// the object it is sent to.
inline constexpr uint16_t PainterIndex = 1;

// The session scene as the game ships it, with a small table: two balls, a cloth and a lamp that has no
// NetworkObject (so it exists on the server only). `layout` lists the reference children: name, x.
inline Json SessionScene(const std::vector<std::pair<std::string, float>>& layout) {
    // Each entry becomes a child at (x, 0.8, 0) with scale 2; names may repeat, as the default
    // layout's two balls do.
    Json children = Json::array();
    for (const auto& [name, x] : layout)
        children.push_back(
            {{"name", name}, {"transform", {{"position", {x, 0.8, 0}}, {"scale", {2, 2, 2}}}}});
    // Numbers in the fields refer to the `id` of an object or component elsewhere in this scene,
    // such as 10 for TableReference or 41 for the input field, so both ends must change together.
    // Port 0 lets the system pick a free port, which is why clients need the host's boundPort().
    Json scene = Json::parse(R"({
      "name": "Session",
      "objects": [
        { "name": "Network", "components": [
            { "type": "Engine.UdpTransport",
              "fields": { "address": "127.0.0.1", "port": 0, "serverListenAddress": "127.0.0.1",
                          "shutdownGraceSeconds": 0.2 } },
            { "type": "Engine.NetworkManager",
              "fields": { "playerTemplate": "templates/session/player.json",
                          "networkTemplates": [ "templates/session/table_holder.json",
                                                "templates/session/reset_button.json" ] } },
            { "type": "Networking.PlayerLauncher", "id": 2 } ] },
        { "name": "Session", "components": [
            { "type": "Engine.NetworkObject" },
            { "type": "SceneBuilder",
              "fields": { "tableReference": 10, "tableHolder": "templates/session/table_holder.json",
                          "resetButton": "templates/session/reset_button.json" } },
            { "type": "Networking.ChangeOwnershipRequester" },
            { "type": "HostOnlyEnforcer", "fields": { "subjects": [31] } } ] },
        { "name": "GameManager", "tag": "GameManager", "components": [ { "type": "GameManager" } ] },
        { "id": 10, "name": "TableReference" },
        { "name": "HostBadge", "components": [ { "type": "Engine.Text", "id": 31 } ] },
        { "name": "Lobby",
          "components": [ { "type": "Networking.LobbyManager",
                            "fields": { "playerLauncher": 2, "serverUrlInputField": 41, "myIpTextField": 42,
                                        "rayInteractors": [51] } } ],
          "children": [
            { "name": "ServerUrl", "components": [ { "type": "Engine.InputField", "id": 41 } ] },
            { "name": "MyIp", "components": [ { "type": "Engine.Text", "id": 42 } ] } ] },
        { "name": "RightRay", "components": [ { "type": "Engine.Text", "id": 51 } ] }
      ]
    })");
    // Found by position: Network is 0, Session 1, GameManager 2, TableReference 3. An object
    // inserted ahead of it would receive the children instead.
    scene["objects"][3]["children"] = children;
    return scene;
}

// A table part: networked ones carry a NetworkObject and an owner-authoritative transform.
struct PartSpec {
    std::string name;
    bool networked = true;
};

// The template is built from JSON in memory, with a name such as "Ball.json" in place of a path. A
// part that is not networked gets an empty component list.
inline std::shared_ptr<Engine::Template> MakePart(const PartSpec& spec) {
    Json components = Json::array();
    if (spec.networked)
        components = Json::array(
            {{{"type", "Engine.NetworkObject"}}, {{"type", "Networking.ClientNetworkTransform"}}});
    return std::make_shared<Engine::Template>(Json{{"name", spec.name}, {"components", components}},
                                              spec.name + ".json");
}

// One peer: its own runtime on a manual clock, loaded from the session scene; every peer lists the same
// table parts in the same order.
struct SessionPeer {
    // Owned by the runtime through the unique_ptr below; this plain pointer is kept so that tests
    // can move time. It must be declared before `runtime`, whose initialiser reads it.
    Engine::ManualClock* clock = new Engine::ManualClock();
    Engine::Runtime runtime{std::unique_ptr<Engine::Clock>(clock)};
    Engine::NetworkManager* manager = nullptr;
    Engine::UdpTransport* transport = nullptr;
    Networking::PlayerLauncher* launcher = nullptr;
    Networking::LobbyManager* lobby = nullptr;
    SceneBuilder* builder = nullptr;

    // The scene has to be loaded before the lookups, and the parts go in before anything is
    // launched. LaunchPlayerAs is left to the caller.
    SessionPeer(const Json& scene, const std::vector<PartSpec>& parts) {
        Engine::SceneLoader::LoadSceneJson(runtime, scene, "session");
        Engine::Scene& s = runtime.scene();
        manager = s.FindObjectOfType<Engine::NetworkManager>();
        transport = s.FindObjectOfType<Engine::UdpTransport>();
        launcher = s.FindObjectOfType<Networking::PlayerLauncher>();
        lobby = s.FindObjectOfType<Networking::LobbyManager>();
        builder = s.FindObjectOfType<SceneBuilder>();
        for (const PartSpec& spec : parts) {
            auto part = MakePart(spec);
            builder->tableParts.push_back(part);
            // Networked parts are also registered with the manager; with the default parts that is
            // Cloth and Ball, while Lamp is known to the builder alone.
            if (spec.networked)
                manager->AddNetworkTemplate(part);
        }
    }

    // Spawned objects of that name here, in id order.
    std::vector<Engine::NetworkObject*> Spawned(const std::string& name) const {
        std::vector<Engine::NetworkObject*> out;
        for (Engine::NetworkObject* o : manager->SpawnedObjects())
            if (o->sceneObject().name() == name)
                out.push_back(o);
        return out;
    }
    // Null when there is no table and also when there is more than one, so a wait during a reset
    // must test for null before using the result.
    Engine::NetworkObject* Holder() const {
        auto holders = Spawned("TableHolder");
        return holders.size() == 1 ? holders[0] : nullptr;
    }
    // The avatar of that client as this peer holds it.
    Engine::NetworkObject* Avatar(uint32_t owner) const {
        for (Engine::NetworkObject* o : Spawned("Player"))
            if (o->OwnerClientId() == owner)
                return o;
        // Null until the avatar has been spawned on this peer, which tests wait for before using
        // it.
        return nullptr;
    }
    // Copies of the table parts, not the reference layout's children of the same names.
    std::vector<Engine::SceneObject*> Copies(const std::string& name) {
        std::vector<Engine::SceneObject*> out;
        runtime.scene().VisitHierarchy(
            [&](Engine::SceneObject& o) {
                // Only a direct parent named TableReference rules an object out; one without a
                // parent counts as a copy.
                if (o.name() == name && !(o.parent() && o.parent()->name() == "TableReference"))
                    out.push_back(&o);
            },
            true);
        return out;
    }
    // The one material of that avatar's renderer, or null.
    std::shared_ptr<Engine::Material> AvatarMaterial(uint32_t owner) const {
        Engine::NetworkObject* avatar = Avatar(owner);
        if (!avatar)
            return nullptr;
        // Relies on the avatar having a MeshRenderer; the null result covers a missing avatar or a
        // material count other than one.
        auto& materials = avatar->GetComponent<Engine::MeshRenderer>()->sharedMaterials();
        return materials.size() == 1 ? materials[0] : nullptr;
    }
    template <class T> T* Find() { return runtime.scene().template FindObjectOfType<T>(true); }
    // Like a behaviour call from the scene: inside a frame's scope.
    template <class F> void Call(F&& f) {
        // The scope ends when this call returns, so `f` has to do its work at once and not store
        // it for later.
        Engine::Runtime::ActiveScope scope(runtime);
        f();
    }
};

class SessionFixture : public ::testing::Test, public NetTesting::PeerPump<SessionPeer> {
protected:
    // The types must be registered before the first peer is built, because the scene JSON names
    // components by type. The resolver reads `addresses` when it is called, so a test may change
    // the list after construction.
    SessionFixture() {
        Lumora::RegisterSharedSessionTypes();
        Engine::Preferences::SetCurrent(&prefs);
        // No test resolves the machine's name: the device "has" these addresses.
        Utils::NetworkingUtils::SetResolver([this] { return addresses; });
    }
    // Both settings refer to members of this fixture. They are cleared here because the members
    // are destroyed right after this body.
    ~SessionFixture() override {
        Utils::NetworkingUtils::SetResolver(nullptr);
        Engine::Preferences::SetCurrent(nullptr);
    }

    // Returns a loaded peer that has not been launched, for tests that first set its connection
    // data. `layout` and `parts` are read now, so changes to them affect later peers only. The
    // caller owns the peer.
    std::unique_ptr<SessionPeer> NewPeer() {
        auto p = std::make_unique<SessionPeer>(SessionScene(layout), parts);
        peers.push_back(p.get());
        return p;
    }
    // A failed launch is recorded as a test failure, but the peer is still returned and the test
    // continues.
    std::unique_ptr<SessionPeer> Start(Networking::StartType type) {
        auto p = NewPeer();
        EXPECT_TRUE(p->launcher->LaunchPlayerAs(type));
        return p;
    }
    // The launch is passed as a callback, so JoinServer decides when it runs.
    std::unique_ptr<SessionPeer> Join(const SessionPeer& server) {
        auto p = NewPeer();
        JoinServer(*p, server, [&] { return p->launcher->LaunchPlayerAs(Networking::StartType::Client); });
        return p;
    }
    // Must stay ahead of `prefs`, whose path is built from it.
    Testing::TempDir dir{"lumora-session"};
    Engine::Preferences prefs{dir / "preferences.json"};
    // The IPv6 entry comes first, so code that simply took the first address would end up with
    // "::1".
    std::vector<Utils::NetworkingUtils::ResolvedAddress> addresses{{false, "::1"}, {true, "127.0.0.1"}};
    std::vector<std::pair<std::string, float>> layout{
        {"Cloth", 0}, {"Ball", 0.2f}, {"Ball", -0.2f}, {"Lamp", 0}};
    // One Ball part serves both Ball children of the layout: three parts for four children.
    std::vector<PartSpec> parts{{"Cloth"}, {"Ball"}, {"Lamp", false}};
};

} // namespace SessionTesting
