#include "NetFixture.h"

#include <algorithm>
#include <cmath>

#include <sys/wait.h>
#include <unistd.h>

using namespace Engine;
using namespace NetTesting;

namespace {

class SessionTests : public NetFixture {};

TEST_F(SessionTests, HostAndTwoClientsShareAvatarsVariablesAndRpcs) {
    auto host = StartHost();
    auto a = Join(*host);
    auto b = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    uint32_t idb = b->manager->LocalClientId();
    EXPECT_NE(ida, idb);
    EXPECT_EQ(host->manager->LocalClientId(), 0u);
    EXPECT_EQ(host->manager->ConnectedClientsIds(), (std::vector<uint32_t>{0, ida, idb}));
    EXPECT_TRUE(host->manager->IsHost() && host->manager->IsServer() && host->manager->IsClient());
    EXPECT_TRUE(a->manager->IsClient() && !a->manager->IsServer() && !a->manager->IsHost());

    // Every peer holds every avatar, each owned by its own peer.
    ASSERT_TRUE(PumpUntil([&] {
        for (Peer* p : {host.get(), a.get(), b.get()})
            for (uint32_t id : {0u, ida, idb})
                if (!p->PlayerProbe(id))
                    return false;
        return true;
    }));
    EXPECT_TRUE(a->PlayerProbe(ida)->IsOwner());
    EXPECT_FALSE(a->PlayerProbe(idb)->IsOwner());
    EXPECT_TRUE(host->PlayerProbe(0)->IsOwner());
    EXPECT_EQ(a->PlayerProbe(0)->spawns, 1);

    // A server-written value and an owner-written one reach everybody.
    host->PlayerProbe(ida)->score.SetValue(5);
    a->PlayerProbe(ida)->label.SetValue("from a");
    ASSERT_TRUE(PumpUntil([&] {
        return a->PlayerProbe(ida)->score.Value() == 5 && b->PlayerProbe(ida)->score.Value() == 5 &&
               host->PlayerProbe(ida)->label.Value() == "from a" &&
               b->PlayerProbe(ida)->label.Value() == "from a";
    }));

    // A value only its owner reads: sent to a, withheld from b (the score after it marks its arrival).
    host->PlayerProbe(ida)->secret.SetValue(8);
    host->PlayerProbe(ida)->score.SetValue(6);
    ASSERT_TRUE(PumpUntil(
        [&] { return a->PlayerProbe(ida)->score.Value() == 6 && b->PlayerProbe(ida)->score.Value() == 6; }));
    EXPECT_EQ(a->PlayerProbe(ida)->secret.Value(), 8);
    EXPECT_EQ(b->PlayerProbe(ida)->secret.Value(), 0);

    // A client may not write what the server writes, nor another owner's value: refused at the source.
    a->PlayerProbe(ida)->score.SetValue(9);
    a->PlayerProbe(idb)->label.SetValue("not mine");
    EXPECT_EQ(a->PlayerProbe(ida)->score.Value(), 6);
    EXPECT_EQ(a->PlayerProbe(idb)->label.Value(), "");

    // Server RPCs carry their sender; on the host they run at once.
    b->PlayerProbe(0)->SendServerRpc(PingRpc, 7);
    host->PlayerProbe(0)->SendServerRpc(PingRpc, 8);
    ASSERT_TRUE(PumpUntil([&] { return host->PlayerProbe(0)->pings.size() == 2; }));
    EXPECT_EQ(host->PlayerProbe(0)->pings, (std::vector<std::pair<uint32_t, int>>{{0u, 8}, {idb, 7}}));

    // An RPC that needs ownership is not sent by a peer that lacks it, and is run for the owner.
    a->PlayerProbe(idb)->SendServerRpc(OwnedRpc);
    EXPECT_TRUE(Logged(LogLevel::Error, "OwnedServerRpc"));
    a->PlayerProbe(ida)->SendServerRpc(OwnedRpc);
    ASSERT_TRUE(PumpUntil([&] { return host->PlayerProbe(ida)->owned.size() == 1; }));
    EXPECT_EQ(host->PlayerProbe(ida)->owned, std::vector<uint32_t>{ida});
    EXPECT_TRUE(host->PlayerProbe(idb)->owned.empty());

    // A client RPC runs on every client, the host included, once.
    host->PlayerProbe(idb)->SendClientRpc(ShoutRpc, 3);
    ASSERT_TRUE(PumpUntil(
        [&] { return a->PlayerProbe(idb)->shouts.size() == 1 && b->PlayerProbe(idb)->shouts.size() == 1; }));
    EXPECT_EQ(host->PlayerProbe(idb)->shouts, std::vector<int>{3});
    EXPECT_EQ(a->PlayerProbe(idb)->shouts, std::vector<int>{3});

    // Despawning and destroying on the server remove the objects everywhere, children with their parent.
    NetworkObject& ball = host->Spawn(templates[1]);
    NetworkObject& crate = host->Spawn(templates[2]);
    NetworkObject& held = host->Spawn(templates[1]);
    held.sceneObject().SetName("Held");
    ASSERT_TRUE(held.TrySetParent(&crate, false));
    ASSERT_TRUE(PumpUntil([&] {
        auto* seen = b->manager->FindSpawned(held.NetworkObjectId());
        return a->Find("Ball") && seen && seen->sceneObject().parent() == &b->Find("Crate")->sceneObject();
    }));
    ball.Despawn();
    Destroy(crate.sceneObject());
    ASSERT_TRUE(PumpUntil([&] {
        for (Peer* p : {a.get(), b.get()})
            if (p->manager->SpawnedObjects().size() != 3 || p->runtime.scene().Find("Ball", true) ||
                p->runtime.scene().Find("Crate", true))
                return false;
        return true;
    }));

    // A client that leaves takes its avatar with it.
    b->manager->Shutdown();
    Forget(b.get());
    ASSERT_TRUE(PumpUntil([&] { return !a->PlayerProbe(idb) && !host->PlayerProbe(idb); }));
    EXPECT_EQ(host->manager->ConnectedClientsIds(), (std::vector<uint32_t>{0, ida}));
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
}

TEST_F(SessionTests, LateJoinerGetsOwnersParentsVariablesAndPoses) {
    auto host = StartHost();
    auto a = Join(*host);
    uint32_t ida = a->manager->LocalClientId();

    NetworkObject& crate = host->Spawn(templates[2]);
    crate.transform().SetPosition({1, 0, 0});
    NetworkObject& ball = host->Spawn(templates[1]);
    ball.transform().SetPosition({0, 2, 0});
    NetworkObject& kept = host->Spawn(templates[1]);
    kept.transform().SetPosition({5, 5, 5});
    ASSERT_TRUE(ball.TrySetParent(&crate, false));
    ASSERT_TRUE(kept.TrySetParent(crate.transform(), true));
    ball.GetComponent<Probe>()->score.SetValue(7);
    ball.ChangeOwnership(ida);
    ASSERT_TRUE(PumpUntil([&] {
        auto* seen = a->manager->FindSpawned(ball.NetworkObjectId());
        return seen && seen->IsOwner();
    }));
    auto* aBall = a->manager->FindSpawned(ball.NetworkObjectId());
    aBall->GetComponent<Probe>()->label.SetValue("a's ball");
    aBall->transform().SetLocalPosition({0, 3, 0});
    ASSERT_TRUE(PumpUntil([&] {
        return ball.GetComponent<Probe>()->label.Value() == "a's ball" &&
               std::abs(ball.transform().localPosition().y - 3) < 1e-4f;
    }));

    auto late = Join(*host);
    ASSERT_TRUE(PumpUntil([&] { return late->manager->FindSpawned(kept.NetworkObjectId()) != nullptr; }));
    auto* lBall = late->manager->FindSpawned(ball.NetworkObjectId());
    auto* lCrate = late->manager->FindSpawned(crate.NetworkObjectId());
    auto* lKept = late->manager->FindSpawned(kept.NetworkObjectId());
    ASSERT_TRUE(lBall && lCrate && lKept);
    EXPECT_EQ(lBall->OwnerClientId(), ida);
    EXPECT_EQ(lCrate->OwnerClientId(), 0u);
    EXPECT_EQ(lBall->sceneObject().parent(), &lCrate->sceneObject());
    EXPECT_EQ(lKept->sceneObject().parent(), &lCrate->sceneObject());
    EXPECT_EQ(lBall->GetComponent<Probe>()->score.Value(), 7);
    EXPECT_EQ(lBall->GetComponent<Probe>()->label.Value(), "a's ball");
    // Without keeping the world pose the values became local to the crate; with it, the world pose held.
    EXPECT_NEAR(lBall->transform().localPosition().y, 3, 1e-4);
    EXPECT_NEAR(lBall->transform().position().x, 1, 1e-4);
    EXPECT_NEAR(lKept->transform().position().x, 5, 1e-4);
    EXPECT_NEAR(lKept->transform().localPosition().x, 4, 1e-4);
    // The avatars of the peers already there, and its own.
    EXPECT_TRUE(late->PlayerProbe(0) && late->PlayerProbe(ida) &&
                late->PlayerProbe(late->manager->LocalClientId()));
    EXPECT_EQ(late->PlayerProbe(0)->spawns, 1);
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
}

// The ball moves steadily along +x, driven first by the host, then by client a, then by client b; each change
// is made while the owner is moving it. A new owner takes over from the latest pose the server has (not from
// the pose it was still catching up to), poses the old owner sent before it heard of the change are dropped,
// and on no peer does the ball ever go back.
TEST_F(SessionTests, OwnershipChangeHandsOverWithoutSnappingBack) {
    auto host = StartHost();
    auto a = Join(*host);
    auto b = Join(*host);
    NetworkObject& ball = host->Spawn(templates[1]);
    uint32_t id = ball.NetworkObjectId();
    ASSERT_TRUE(PumpUntil([&] { return a->manager->FindSpawned(id) && b->manager->FindSpawned(id); }));

    std::vector<Peer*> all = {host.get(), a.get(), b.get()};
    std::vector<float> last(all.size(), -1e9f);
    std::vector<float> takeOver(all.size(), -1);
    std::vector<float> leftAt(all.size(), -1);
    std::vector<bool> owned(all.size(), false);
    float worstStepBack = 0;
    auto x = [&](Peer* p) { return p->manager->FindSpawned(id)->transform().position().x; };
    auto step = [&] {
        for (size_t i = 0; i < all.size(); ++i) {
            auto* o = all[i]->manager->FindSpawned(id);
            bool now = o->IsOwner();
            if (now && !owned[i])
                takeOver[i] = x(all[i]);
            if (!now && owned[i])
                leftAt[i] = x(all[i]);
            owned[i] = now;
            if (now)
                o->transform().Translate({0.05f, 0, 0});
        }
        Frame();
        for (size_t i = 0; i < all.size(); ++i) {
            worstStepBack = std::max(worstStepBack, last[i] - x(all[i]));
            last[i] = x(all[i]);
        }
    };
    for (int i = 0; i < 30; ++i)
        step();
    float latestAtA = ball.networkTransform()->LatestPose().position.x;
    ball.ChangeOwnership(a->manager->LocalClientId());
    EXPECT_FALSE(ball.IsOwner());
    for (int i = 0; i < 30; ++i)
        step();
    ball.ChangeOwnership(b->manager->LocalClientId());
    for (int i = 0; i < 30; ++i)
        step();

    EXPECT_TRUE(b->manager->FindSpawned(id)->IsOwner());
    EXPECT_NEAR(takeOver[1], latestAtA, 1e-4);
    EXPECT_NEAR(takeOver[2], leftAt[1], 1e-4);
    EXPECT_LT(worstStepBack, 1e-4f);
    float finalX = x(b.get());
    EXPECT_GT(finalX, leftAt[1] + 1.0f);
    ASSERT_TRUE(PumpUntil(
        [&] { return std::abs(x(host.get()) - finalX) < 1e-4f && std::abs(x(a.get()) - finalX) < 1e-4f; }));
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
    // The handover as a headless client shows it.
    auto line = [&](const Peer& p, const char* what) {
        return "client " + std::to_string(p.manager->LocalClientId()) + " " + what + " object " +
               std::to_string(id) + " ('";
    };
    EXPECT_TRUE(Logged(LogLevel::Info, line(*a, "now owns")));
    EXPECT_TRUE(Logged(LogLevel::Info, line(*a, "no longer owns")));
    EXPECT_TRUE(Logged(LogLevel::Info, line(*b, "now owns")));
    EXPECT_FALSE(Logged(LogLevel::Info, line(*b, "no longer owns")));
}

TEST_F(SessionTests, ShutdownStillDeliversWhatWasQueued) {
    auto host = StartHost();
    auto a = Join(*host);
    auto b = Join(*host);
    ASSERT_TRUE(PumpUntil([&] { return a->PlayerProbe(0) && b->PlayerProbe(0); }));

    // A client's last RPC reaches the server.
    a->PlayerProbe(0)->SendServerRpc(PingRpc, 11);
    a->manager->Shutdown();
    Forget(a.get());
    ASSERT_TRUE(PumpUntil([&] { return host->PlayerProbe(0)->pings.size() == 1; }));
    EXPECT_EQ(host->PlayerProbe(0)->pings.front().second, 11);

    // The host's last RPC and variable reach the client still there.
    host->PlayerProbe(0)->score.SetValue(4);
    host->PlayerProbe(0)->SendClientRpc(ShoutRpc, 42);
    host->manager->Shutdown();
    Forget(host.get());
    EXPECT_FALSE(host->manager->IsListening());
    // Recorded through callbacks: the replica goes once the client notices the server has left.
    std::vector<int> shouts;
    int score = 0;
    Probe* seen = b->PlayerProbe(0);
    seen->onShout = [&](int v) { shouts.push_back(v); };
    seen->score.onValueChanged.push_back([&](const int&, const int& now) { score = now; });
    ASSERT_TRUE(PumpUntil([&] { return !shouts.empty(); }));
    EXPECT_EQ(shouts, std::vector<int>{42});
    EXPECT_EQ(score, 4);
}

// A server that replaces objects in one frame destroys the old ones (gone at the frame's end) and spawns the
// new ones at once. The messages may travel in different datagrams and a client may run a physics step
// between them, so the replacement must reach a client only after what it replaces has left there.
TEST_F(SessionTests, AReplacementReachesClientsAfterWhatItReplacesHasGone) {
    auto host = StartHost(false);
    auto a = Join(*host);
    struct Case {
        const char* name;
        bool destroyParent; // the crate, its ball going with it; else the ball alone
    };
    for (const Case& c : {Case{"the parent", true}, Case{"a child", false}}) {
        SCOPED_TRACE(std::string("destroying ") + c.name);
        NetworkObject& crate = host->Spawn(templates[2]);
        NetworkObject& ball = host->Spawn(templates[1]);
        ASSERT_TRUE(ball.TrySetParent(&crate, false));
        const uint32_t crateId = crate.NetworkObjectId(), ballId = ball.NetworkObjectId();
        ASSERT_TRUE(PumpUntil([&] { return a->manager->FindSpawned(ballId) != nullptr; }));

        Destroy(c.destroyParent ? crate.sceneObject() : ball.sceneObject());
        const uint32_t replacement = host->Spawn(templates[1]).NetworkObjectId();
        ASSERT_TRUE(PumpUntil([&] { return a->manager->FindSpawned(replacement) != nullptr; }));
        const std::vector<uint32_t>& there =
            a->manager->FindSpawned(replacement)->GetComponent<Probe>()->spawnedWith;
        EXPECT_EQ(std::count(there.begin(), there.end(), ballId), 0);
        EXPECT_EQ(std::count(there.begin(), there.end(), crateId), c.destroyParent ? 0 : 1);
        if (!c.destroyParent)
            Destroy(crate.sceneObject());
        Destroy(host->manager->FindSpawned(replacement)->sceneObject());
        ASSERT_TRUE(PumpUntil([&] { return a->manager->SpawnedObjects().empty(); }));
    }
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
}

// Objects placed in the scene exist on every peer from the scene load; the server spawns them when it starts
// and each client matches them by path.
TEST_F(SessionTests, ObjectsPlacedInTheSceneAreSpawnedEverywhere) {
    auto place = [](Peer& p) {
        auto& table = p.runtime.scene().CreateObject("Table");
        auto& builder = p.runtime.scene().CreateObject("Builder", &table);
        builder.AddComponent<NetworkObject>();
        return &builder.AddComponent<Probe>();
    };
    auto host = NewPeer(false);
    Probe* onHost = place(*host);
    ASSERT_TRUE(host->manager->StartServer());
    peers.push_back(host.get());
    EXPECT_TRUE(onHost->IsSpawned());
    EXPECT_EQ(onHost->spawns, 1);
    onHost->score.SetValue(3);

    auto a = NewPeer(false);
    Probe* onClient = place(*a);
    a->transport->SetPort(host->transport->boundPort());
    ASSERT_TRUE(a->manager->StartClient());
    peers.push_back(a.get());
    EXPECT_FALSE(onClient->IsSpawned());
    ASSERT_TRUE(PumpUntil([&] { return onClient->IsSpawned(); }));
    EXPECT_EQ(onClient->spawns, 1);
    EXPECT_EQ(onClient->score.Value(), 3);
    EXPECT_EQ(onClient->networkObject()->NetworkObjectId(), onHost->networkObject()->NetworkObjectId());
    EXPECT_TRUE(onClient->networkObject()->IsSceneObject());

    // A pure server runs no client RPCs itself; the client does.
    onHost->SendClientRpc(ShoutRpc, 5);
    ASSERT_TRUE(PumpUntil([&] { return !onClient->shouts.empty(); }));
    EXPECT_TRUE(onHost->shouts.empty());
    onClient->SendServerRpc(PingRpc, 6);
    ASSERT_TRUE(PumpUntil([&] { return !onHost->pings.empty(); }));
    EXPECT_EQ(onHost->pings.front().first, a->manager->LocalClientId());

    // Leaving the session keeps the placed object, unspawned.
    a->manager->Shutdown();
    EXPECT_FALSE(onClient->IsSpawned());
    EXPECT_EQ(onClient->despawns, 1);
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
}

// The client runs in a child process of its own; the two talk over loopback only.
TEST_F(SessionTests, ClientInAnotherProcess) {
    auto host = StartHost();
    pid_t child = fork();
    ASSERT_NE(child, -1);
    if (child == 0) {
        // Only the client's runtime runs here; the host's copy in this process is never touched.
        peers.clear();
        auto client = NewPeer();
        client->transport->SetPort(host->transport->boundPort());
        bool ok = client->manager->StartClient();
        peers.push_back(client.get());
        ok = ok && PumpUntil([&] { return client->PlayerProbe(0) != nullptr; }, 10);
        if (ok) {
            client->PlayerProbe(0)->SendServerRpc(PingRpc, 99);
            ok = PumpUntil([&] { return !client->PlayerProbe(0)->shouts.empty(); }, 10) &&
                 client->PlayerProbe(0)->shouts.front() == 5;
        }
        client->manager->Shutdown();
        _exit(ok ? 0 : 1);
    }
    ASSERT_TRUE(PumpUntil([&] { return !host->PlayerProbe(0)->pings.empty(); }, 10));
    EXPECT_EQ(host->PlayerProbe(0)->pings.front().second, 99);
    host->PlayerProbe(0)->SendClientRpc(ShoutRpc, 5);
    int status = -1;
    ASSERT_TRUE(PumpUntil([&] { return waitpid(child, &status, WNOHANG) == child; }, 20));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(SessionTests, StartsThatCannotWorkReturnFalse) {
    auto host = StartHost();
    EXPECT_FALSE(host->manager->StartClient()); // already running
    EXPECT_TRUE(Logged(LogLevel::Error, "already running"));

    auto taken = NewPeer();
    taken->transport->SetPort(host->transport->boundPort());
    EXPECT_FALSE(taken->manager->StartServer());
    EXPECT_FALSE(taken->manager->IsListening());

    auto named = NewPeer();
    named->transport->SetAddress("server.invalid");
    EXPECT_FALSE(named->manager->StartClient());
    EXPECT_TRUE(Logged(LogLevel::Error, "not an IPv4 address"));

    // After a shutdown the same manager starts again.
    host->manager->Shutdown();
    EXPECT_TRUE(host->manager->StartServer());
    EXPECT_TRUE(host->manager->IsServer() && !host->manager->IsClient());
}

} // namespace
