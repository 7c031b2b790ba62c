// The shipped eight-ball session scene with its table and physics in a host's and a client's runtime, in
// one process over 127.0.0.1: turns, the server's checks and one table for both after each call.
#include "eight_ball/EightBallGame.h"
#include "eight_ball_session/EightBallSession.h"
#include "eight_ball_session/EightBallSessionTypes.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/Preferences.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/net/NetworkManager.h"
#include "engine/net/NetworkObject.h"
#include "engine/net/UdpTransport.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "shared_session/NetworkingUtils.h"
#include "shared_session/PlayerLauncher.h"
#include "shared_session/ResetButton.h"
#include "PeerPump.h"
#include "support/TempDir.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

namespace {

using Lumora::EightBallSession;

// One participant of a session: its own runtime with the scene loaded, and shortcuts to the
// components the tests use. The pointers refer into the runtime and are valid as long as the peer
// lives.
struct GamePeer {
    // The runtime takes ownership of this clock in the next initialiser. Members are initialised
    // in the order they are declared, so the clock must stay above the runtime.
    Engine::ManualClock* clock = new Engine::ManualClock();
    Engine::Runtime runtime{std::unique_ptr<Engine::Clock>(clock)};
    Engine::UdpTransport* transport = nullptr;
    Networking::PlayerLauncher* launcher = nullptr;
    EightBallSession* session = nullptr;
    Lumora::EightBallGame* game = nullptr;

    GamePeer() {
        Engine::PhysicsWorld::Install(runtime);
        Engine::SceneLoader::LoadScene(runtime, runtime.assets().root() / "scenes/eight_ball_session.json");
        transport = runtime.scene().FindObjectOfType<Engine::UdpTransport>();
        launcher = runtime.scene().FindObjectOfType<Networking::PlayerLauncher>();
        session = runtime.scene().FindObjectOfType<EightBallSession>(true);
        game = runtime.scene().FindObjectOfType<Lumora::EightBallGame>(true);
    }
    // Runs f with this peer's runtime as the active one. Several runtimes share the process, so
    // actions on a peer's game or session go through here; the scope ends with the call, also when
    // f throws.
    template <class F> void Call(F&& f) {
        Engine::Runtime::ActiveScope scope(runtime);
        f();
    }
    // WhyNotMyTurn gives a reason when the peer may not act, so having no reason means it may
    // shoot.
    bool MayShoot() {
        Engine::Runtime::ActiveScope scope(runtime);
        return !session->WhyNotMyTurn();
    }
    // Keyed by object name, so that the same ball can be matched between peers whose objects are
    // different instances.
    std::map<std::string, Engine::Vector3> Balls() {
        std::map<std::string, Engine::Vector3> out;
        for (Engine::Rigidbody* b : runtime.scene().FindObjectsOfType<Engine::Rigidbody>(true))
            if (b->sceneObject().name().starts_with("Ball"))
                out[b->sceneObject().name()] = b->position();
        return out;
    }
    // The owner as this peer knows it, which lets a test compare the views of several peers. The
    // scene must hold a tagged object with a NetworkObject, as neither lookup is checked.
    uint32_t TableOwner() {
        Engine::SceneObject* holder = runtime.scene().FindWithTag("TableHolder");
        return holder->GetComponent<Engine::NetworkObject>()->OwnerClientId();
    }
};

// The balls that lie more than 0.1 mm apart on two tables (resting balls still settle by less).
std::string Apart(const std::map<std::string, Engine::Vector3>& a,
                  const std::map<std::string, Engine::Vector3>& b) {
    // An empty result means the tables agree, and otherwise the text says which balls differ and
    // where they lie. A gap of 0.0002 m is listed, one of 0.00005 m is not. Both maps need the
    // same names: at() throws for a ball of a that b lacks.
    std::string out;
    for (const auto& [ball, at] : a)
        if (const Engine::Vector3 there = b.at(ball); (there - at).Magnitude() > 1e-4f)
            out += fmt::format("{0} at ({1}, {2}, {3}) and at ({4}, {5}, {6}); ", ball, at.x, at.y, at.z,
                               there.x, there.y, there.z);
    return out;
}

// Before the peers load their scenes: the types the scene names, the preference store the lobby reads, and
// the local address the launcher compares with.
struct SessionSetup {
    explicit SessionSetup(Engine::Preferences* prefs) {
        Engine::RegisterPhysicsTypes();
        Lumora::RegisterEightBallSessionTypes();
        Engine::Preferences::SetCurrent(prefs);
        Utils::NetworkingUtils::SetResolver([] {
            return std::vector<Utils::NetworkingUtils::ResolvedAddress>{{true, "127.0.0.1"}};
        });
    }
    // Both settings are global to the process. They are cleared so that the next test does not
    // find a pointer to preferences that are gone.
    ~SessionSetup() {
        Utils::NetworkingUtils::SetResolver(nullptr);
        Engine::Preferences::SetCurrent(nullptr);
    }
};

// Tests list the taking part peers in `peers` before they pump frames. Start does this for a host
// and one client; a test that needs other roles does its own setup.
class EightBallSessionTest : public NetTesting::PeerPump<GamePeer>, public ::testing::Test {
protected:
    // Host and client in one session, both games started, Player 1 (the host) to break.
    void Start() {
        // Port 0 lets the system pick a free port. The real number is known once the host has
        // launched, so the client can be pointed at it only after that.
        host.transport->SetPort(0);
        peers = {&host, &client};
        // A failed ASSERT leaves Start but not the test that called it, which is why the callers
        // wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(host.launcher->LaunchPlayerAs(Networking::StartType::Host));
        client.transport->SetPort(host.transport->boundPort());
        client.launcher->SetServerUrl("127.0.0.1");
        ASSERT_TRUE(client.launcher->LaunchPlayerAs(Networking::StartType::Client));
        ASSERT_TRUE(PumpUntil([&] {
            return host.game->started() && client.game->started() && host.MayShoot();
        })) << "the session game did not start";
    }
    // A physics-long wait: a shot takes seconds of game time at one step a frame.
    bool PlayUntil(const std::function<bool()>& done) { return PumpUntil(done, 60); }

    // The order of these members matters. The preferences need the directory, the setup needs the
    // preferences, and the peers load their scenes on construction, so they need the setup.
    // Destruction runs the other way round, and the peers go first.
    Testing::TempDir dir{"lumora-eight-ball-session"};
    Engine::Preferences prefs{dir / "preferences.json"};
    SessionSetup setup{&prefs};
    GamePeer host, client;
};

TEST_F(EightBallSessionTest, TheWatcherPlaysTheStrikeAndTakesTheShootersTableWithTheCall) {
    ASSERT_NO_FATAL_FAILURE(Start());
    EXPECT_FALSE(client.MayShoot());
    host.Call([&] { host.game->Shoot({0.02f, 0, 1}, 7); });
    // The call reaches the two games separately, so both have to be waited for before they are
    // compared.
    ASSERT_TRUE(
        PlayUntil([&] { return client.game->calls().size() == 1 && host.game->calls().size() == 1; }));

    EXPECT_TRUE(Logged(Engine::LogLevel::Info, "EightBall: watching shot 1: Player 1 strikes at 7 m/s"));
    EXPECT_EQ(client.game->calls(), host.game->calls());
    EXPECT_EQ(client.game->state(), host.game->state());
    const auto onHost = host.Balls(), onClient = client.Balls();
    // Guards the comparison below, which would find no difference between two empty tables.
    ASSERT_EQ(onHost.size(), 16u);
    EXPECT_EQ(Apart(onHost, onClient), "");

    // The table goes to whoever shoots next, and only that peer may act.
    const int next = host.game->state().shooter;
    GamePeer& shooter = next == 0 ? host : client;
    GamePeer& other = next == 0 ? client : host;
    ASSERT_TRUE(PlayUntil([&] { return shooter.MayShoot(); }));
    EXPECT_FALSE(other.MayShoot());
    // Both peers are asked for the owner, but the expected client comes from the host's session,
    // so the client's view is held against the server's.
    EXPECT_EQ(host.TableOwner(), host.session->PlayerClient(next));
    EXPECT_EQ(client.TableOwner(), host.session->PlayerClient(next));
}

TEST_F(EightBallSessionTest, OutOfTurnActionsAndForgedMessagesChangeNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto before = client.Balls();
    // The first attempt goes through the client's own game. The refusal is expected straight away,
    // with no frame pumped in between, so it does not wait for an answer from the server.
    client.Call([&] { client.game->Shoot({0, 0, 1}, 3); });
    EXPECT_TRUE(
        Logged(Engine::LogLevel::Warning, "EightBall: shot refused: it is Player 1's turn (client 0)"));
    EXPECT_FALSE(client.game->shotInProgress());

    using Lumora::ShotMessage;
    using Lumora::StrikeMessage;
    // These messages skip the game's check and go to the server directly. The client sends a
    // strike and a shot record out of turn.
    client.Call([&] {
        client.session->SendServerRpc(EightBallSession::StrikeServerRpcId,
                                      StrikeMessage{1, {}, {0, 0, 1}, 3, {}});
        client.session->SendServerRpc(EightBallSession::ShotServerRpcId, ShotMessage{1, {}});
    });
    // The host has the turn, so its messages test the other rules: a shot record needs a strike
    // before it, and a strike must carry the number of the next shot, which is 1 and not 2.
    host.Call([&] {
        host.session->SendServerRpc(EightBallSession::ShotServerRpcId, ShotMessage{1, {}});
        host.session->SendServerRpc(EightBallSession::StrikeServerRpcId,
                                    StrikeMessage{2, {}, {0, 0, 1}, 3, {}});
    });
    for (const char* refusal : {"a strike from client 1 refused: it is Player 1's turn (client 0)",
                                "a shot record from client 1 refused: it is Player 1's turn (client 0)",
                                "a shot record from client 0 refused: the shot was not struck",
                                "a strike from client 0 refused: it names shot 2; the next shot is 1"})
        EXPECT_TRUE(PumpUntil([&] { return Logged(Engine::LogLevel::Warning, refusal); })) << refusal;

    // Nothing was struck or called, and the break is still Player 1's.
    for (int i = 0; i < 20; ++i)
        Frame();
    EXPECT_TRUE(host.game->calls().empty());
    EXPECT_TRUE(client.game->calls().empty());
    EXPECT_FALSE(Logged(Engine::LogLevel::Info, "watching shot"));
    EXPECT_EQ(Apart(client.Balls(), before), "");
    EXPECT_TRUE(host.MayShoot());
}

TEST_F(EightBallSessionTest, AResetEndsTheSessionGameOnEveryPeer) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // The client presses the button, though the host has the turn. Both peers log into the same
    // place, so two warnings mean that the rebuild was noticed on both.
    client.Call([&] { client.runtime.scene().FindObjectOfType<ResetButton>()->Reset(); });
    ASSERT_TRUE(
        PumpUntil([&] { return Count(Engine::LogLevel::Warning, "EightBall: the table was rebuilt") == 2; }));

    // Start waited until the host might shoot, so a refusal now comes from the ended game and not
    // from the turn.
    host.Call([&] { host.game->Shoot({0, 0, 1}, 3); });
    EXPECT_TRUE(Logged(Engine::LogLevel::Warning,
                       "EightBall: shot refused: the session game has ended: its table was rebuilt"));
    EXPECT_FALSE(host.game->shotInProgress());
    EXPECT_FALSE(Logged(Engine::LogLevel::Error, ""));
}

TEST_F(EightBallSessionTest, APureServerSeatsTwoClientsAndCallsTheirShots) {
    // Built inside the test, after the fixture's setup, so the scene's types and the preferences
    // are in place when it loads.
    GamePeer second;
    host.transport->SetPort(0);
    peers = {&host, &client, &second};
    // A pure server takes no seat, so both players are remote clients.
    ASSERT_TRUE(host.launcher->LaunchPlayerAs(Networking::StartType::Server));
    for (GamePeer* peer : {&client, &second}) {
        peer->transport->SetPort(host.transport->boundPort());
        peer->launcher->SetServerUrl("127.0.0.1");
        ASSERT_TRUE(peer->launcher->LaunchPlayerAs(Networking::StartType::Client));
        // One after the other, so that the seats go in a known order.
        ASSERT_TRUE(PumpUntil([&] {
            return peer->runtime.scene().FindObjectOfType<Engine::NetworkManager>()->IsConnectedClient();
        }));
    }
    ASSERT_TRUE(PumpUntil([&] { return client.MayShoot(); }));
    // The seats follow the order of connection: the first client, with id 1, is Player 1 and
    // breaks, and the second, with id 2, is Player 2. In a host's session Player 1 is client 0
    // instead.
    EXPECT_EQ(host.session->PlayerClient(0), 1u);
    EXPECT_EQ(host.session->PlayerClient(1), 2u);
    EXPECT_TRUE(Logged(Engine::LogLevel::Info, "this peer watches"));

    client.Call([&] { client.game->Shoot({0.02f, 0, 1}, 7); });
    // The server and the second client get the call over the network, so all three games are
    // waited for.
    ASSERT_TRUE(PlayUntil([&] {
        return host.game->calls().size() == 1 && client.game->calls().size() == 1 &&
               second.game->calls().size() == 1;
    }));
    EXPECT_EQ(host.game->calls(), client.game->calls());
    EXPECT_EQ(second.game->calls(), client.game->calls());
    EXPECT_EQ(Count(Engine::LogLevel::Info, "EightBall: watching shot 1"),
              2); // the server and the other client
    // The shooter's table is the reference that the server and the watching client are compared
    // with.
    EXPECT_EQ(Apart(host.Balls(), client.Balls()), "");
    EXPECT_EQ(Apart(second.Balls(), client.Balls()), "");
}

} // namespace
