// The shipped session scene with the real table and physics in every peer's runtime, as the app runs it:
// a table built or rebuilt over the network must lie as still as a table built alone, also over a link
// whose datagrams reach the client in different frames.

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/Preferences.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Log.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/UdpTransport.h"
#include "engine/net/NetworkObject.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketTypes.h"
#include "shared_session/ChangeOwnershipRequester.h"
#include "shared_session/NetworkingUtils.h"
#include "shared_session/PlayerLauncher.h"
#include "shared_session/ResetButton.h"
#include "shared_session/SharedSessionTypes.h"
#include "DatagramRelay.h"
#include "support/TempDir.h"
#include "table_physics/TablePhysicsTypes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace Engine;
using Networking::StartType;
using SessionTesting::DatagramRelay;

namespace {

struct PhysicsPeer {
    ManualClock* clock = new ManualClock();
    Runtime runtime{std::unique_ptr<Clock>(clock)};
    UdpTransport* transport = nullptr;
    Networking::PlayerLauncher* launcher = nullptr;
    // A racked ball only settles onto the slate; anything faster was pushed.
    struct {
        float speed = 0;
        std::string ball;
    } fastest;

    PhysicsPeer() {
        PhysicsWorld::Install(runtime);
        SceneLoader::LoadScene(runtime, runtime.assets().root() / "scenes/session.json");
        transport = runtime.scene().FindObjectOfType<UdpTransport>();
        launcher = runtime.scene().FindObjectOfType<Networking::PlayerLauncher>();
    }
    template <class T> T* Find() { return runtime.scene().template FindObjectOfType<T>(true); }
    template <class F> void Call(F&& f) {
        Runtime::ActiveScope scope(runtime);
        f();
    }

    // The spawned table holder here, or null.
    NetworkObject* Holder() {
        for (NetworkObject* o : runtime.scene().FindObjectOfType<NetworkManager>()->SpawnedObjects())
            if (o->sceneObject().name() == "TableHolder")
                return o;
        return nullptr;
    }

    // The balls of the local table copy.
    std::vector<Rigidbody*> Balls() {
        std::vector<Rigidbody*> out;
        for (Rigidbody* b : runtime.scene().FindObjectsOfType<Rigidbody>(true))
            if (b->sceneObject().name().starts_with("Ball"))
                out.push_back(b);
        return out;
    }
};

class SessionPhysics : public ::testing::Test {
protected:
    SessionPhysics() {
        RegisterPhysicsTypes();
        Lumora::RegisterPocketTypes();
        Lumora::RegisterTablePhysicsTypes();
        Lumora::RegisterSharedSessionTypes();
        Preferences::SetCurrent(&prefs);
        Utils::NetworkingUtils::SetResolver([] {
            return std::vector<Utils::NetworkingUtils::ResolvedAddress>{{true, "127.0.0.1"}};
        });
    }
    ~SessionPhysics() override {
        Utils::NetworkingUtils::SetResolver(nullptr);
        Preferences::SetCurrent(nullptr);
    }

    void Frame() {
        for (PhysicsPeer* p : peers) {
            p->runtime.Step(frameSeconds);
            for (Rigidbody* b : p->Balls())
                if (float speed = b->velocity().Magnitude(); speed > p->fastest.speed)
                    p->fastest = {speed, b->sceneObject().name()};
        }
        if (relay) {
            relay->Pump();
            relay->Release(staggered ? 1 : -1);
        }
    }
    // Waits for network events; the game time each frame advances is fixed.
    bool PumpUntil(const std::function<bool()>& done) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Frame();
        }
        return true;
    }
    void RunFor(double seconds) {
        for (int i = 0; i < static_cast<int>(std::lround(seconds / frameSeconds)); ++i)
            Frame();
    }
    // The balls' world heights on one peer that are no longer on the slate (the slate is at 0.75).
    static std::vector<std::string> OffTheSlate(PhysicsPeer& peer) {
        std::vector<std::string> out;
        for (Rigidbody* b : peer.Balls())
            if (float y = b->sceneObject().transform().position().y; y < 0.74f || y > 0.8f)
                out.push_back(b->sceneObject().name() + " at y " + std::to_string(y));
        return out;
    }

    int TablesBuilt() const {
        int n = 0;
        for (const std::string& m : log.Messages(LogLevel::Info))
            n += m.starts_with("SceneBuilder: table ") ? 1 : 0;
        return n;
    }

    // One physics step in every frame, the reset's frame included.
    static constexpr double frameSeconds = 0.02;
    LogCapture log;
    Testing::TempDir dir{"lumora-session-physics"};
    Preferences prefs{dir / "preferences.json"};
    std::vector<PhysicsPeer*> peers;
    // Between the client and the host when set; `staggered`: one datagram from the host per client frame.
    DatagramRelay* relay = nullptr;
    bool staggered = false;
};

struct ResetLink {
    const char* name;
    // From the reset until the client holds the new table, the host's datagrams reach the client one per
    // frame: the server's messages for one reset may leave in several datagrams, and a client that runs
    // physics between them must never hold the old rack and the new one at once.
    bool staggered;
};

class SessionPhysicsReset : public SessionPhysics, public ::testing::WithParamInterface<ResetLink> {};

TEST_P(SessionPhysicsReset, TheTableLiesStillOnBothPeersWhenTheClientTakesAndResetsIt) {
    PhysicsPeer host;
    host.transport->SetPort(0);
    peers.push_back(&host);
    ASSERT_TRUE(host.launcher->LaunchPlayerAs(StartType::Host));
    RunFor(1.0);

    DatagramRelay link(host.transport->boundPort());
    ASSERT_TRUE(link.ok());
    relay = &link;
    PhysicsPeer client;
    client.transport->SetPort(link.port());
    peers.push_back(&client);
    ASSERT_TRUE(client.launcher->LaunchPlayerAs(StartType::Client));
    ASSERT_TRUE(PumpUntil([&] { return client.Balls().size() == 16; }));

    RunFor(0.5);
    client.Call([&] { client.Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    RunFor(0.5);
    const uint32_t oldHolder = host.Holder()->NetworkObjectId();
    staggered = GetParam().staggered;
    client.Call([&] { client.Find<ResetButton>()->Reset(); });
    ASSERT_TRUE(PumpUntil([&] {
        NetworkObject* h = client.Holder();
        return TablesBuilt() == 2 && h && h->NetworkObjectId() != oldHolder && client.Balls().size() == 16;
    }));
    staggered = false;
    RunFor(3.0);

    EXPECT_LT(host.fastest.speed, 0.05f) << host.fastest.ball << " on the host";
    EXPECT_LT(client.fastest.speed, 0.05f) << client.fastest.ball << " on the client";
    EXPECT_EQ(OffTheSlate(host), std::vector<std::string>{});
    EXPECT_EQ(OffTheSlate(client), std::vector<std::string>{});
    for (const std::string& m : log.Messages(LogLevel::Error))
        ADD_FAILURE() << m;
}

INSTANTIATE_TEST_SUITE_P(Links, SessionPhysicsReset,
                         ::testing::Values(ResetLink{"Direct", false},
                                           ResetLink{"OneDatagramPerFrame", true}),
                         [](const ::testing::TestParamInfo<ResetLink>& link) {
                             return std::string(link.param.name);
                         });

TEST_F(SessionPhysics, TheTableLiesStillWhenTheHostLaunchesAgain) {
    PhysicsPeer host;
    host.transport->SetPort(0);
    peers.push_back(&host);
    ASSERT_TRUE(host.launcher->LaunchPlayerAs(StartType::Host));
    RunFor(1.0);
    ASSERT_TRUE(host.launcher->LaunchPlayerAs(StartType::Host)); // the last session's table goes
    RunFor(2.0);

    EXPECT_EQ(TablesBuilt(), 2);
    EXPECT_EQ(host.Balls().size(), 16u);
    EXPECT_LT(host.fastest.speed, 0.05f) << host.fastest.ball;
    for (const std::string& m : log.Messages(LogLevel::Error))
        ADD_FAILURE() << m;
}

} // namespace
