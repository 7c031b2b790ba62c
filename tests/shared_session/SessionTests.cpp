/*
 * Runs several peers of one session inside a single process and checks what each of them ends up
 * seeing: painted avatars, camera follow, table ownership, table rebuilds, host-only objects and
 * singletons. A typical test starts a host, joins clients to it, acts on one peer through Call and
 * then pumps frames until the other peers agree, because a change reaches them only with
 * replication. The waits are asserted, so the pointer reads that follow run only once the awaited
 * state is there. The host is addressed as client id 0, while clients' ids are read from their own
 * managers.
 */
#include "SessionFixture.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/math/Quaternion.h"
#include "engine/ui/Text.h"
#include "shared_session/ChangeOwnershipRequester.h"
#include "shared_session/GameManager.h"
#include "shared_session/HostOnlyEnforcer.h"
#include "shared_session/PlayerPainter.h"
#include "shared_session/ResetButton.h"

#include <cmath>

using namespace Engine;
using namespace SessionTesting;
using Networking::PlayerType;
using Networking::StartType;

namespace {

class SharedSession : public SessionFixture {
protected:
    // A missing material becomes "none", so an avatar that is not painted yet compares unequal
    // instead of dereferencing null.
    static std::string MaterialName(const std::shared_ptr<Material>& m) { return m ? m->name : "none"; }
    // Every avatar on every peer carries the material of its owner's role.
    bool PaintedEverywhere(const std::vector<SessionPeer*>& on,
                           const std::vector<std::pair<uint32_t, std::string>>& expected) {
        // Stops at the first mismatch. It is called again by PumpUntil until the paint has
        // arrived, so false here means "not yet" and fails a test only when the pumping gives up.
        for (SessionPeer* p : on)
            for (const auto& [owner, material] : expected)
                if (MaterialName(p->AvatarMaterial(owner)) != material)
                    return false;
        return true;
    }
};

TEST_F(SharedSession, AvatarsArePaintedByRoleOnEveryPeerIncludingALateJoiner) {
    auto host = Start(StartType::Host);
    auto a = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    ASSERT_TRUE(PumpUntil([&] {
        return PaintedEverywhere({host.get(), a.get()}, {{0, "PlayerHost"}, {ida, "PlayerClient"}});
    }));
    EXPECT_EQ(host->Avatar(0)->GetComponent<Networking::PlayerPainter>()->playerType(), PlayerType::Host);
    EXPECT_EQ(host->Avatar(ida)->GetComponent<Networking::PlayerPainter>()->playerType(), PlayerType::Client);
    EXPECT_EQ(a->Avatar(0)->GetComponent<Networking::PlayerPainter>()->playerType(), PlayerType::Host);

    // A late joiner paints the avatars already there from the replicated role, and everybody paints its own.
    auto b = Join(*host);
    uint32_t idb = b->manager->LocalClientId();
    ASSERT_TRUE(PumpUntil([&] {
        return PaintedEverywhere({host.get(), a.get(), b.get()},
                                 {{0, "PlayerHost"}, {ida, "PlayerClient"}, {idb, "PlayerClient"}});
    }));
    // The right end state is not enough: the test also fails if a warning containing "dropped" or
    // any error was logged on the way there.
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
    EXPECT_TRUE(log.Messages(LogLevel::Error).empty());
}

TEST_F(SharedSession, TheCameraFollowTakesTheHeadingOnlyAndMovesOnlyTheOwnersAvatar) {
    auto host = Start(StartType::Host);
    auto a = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    // Both directions are awaited: the client needs the host's avatar for the comparison below,
    // and the host needs the client's avatar for the last check.
    ASSERT_TRUE(PumpUntil([&] { return a->Avatar(0) && host->Avatar(ida); }));

    // No camera yet: the avatar stays where it is, and the search goes on every frame.
    NetworkObject* mine = a->Avatar(ida);
    // A position away from the later camera position, so that staying put and following the camera
    // give different results.
    mine->transform().SetPosition({5, 5, 5});
    Frame();
    EXPECT_FLOAT_EQ(mine->transform().position().x, 5);

    // Created in the client's scene only, so just this peer has a camera to follow.
    auto& camera = a->runtime.scene().CreateObject("MainCamera");
    camera.SetTag("MainCamera");
    camera.transform().SetPosition({1, 1.6f, 2});
    camera.transform().SetRotation(Quaternion::Euler(30, 90, 15)); // head tilted and rolled
    NetworkObject* theirs = a->Avatar(0);
    Vector3 theirsBefore = theirs->transform().position();
    Frame();
    Vector3 p = mine->transform().position();
    EXPECT_NEAR(p.x, 1, 1e-5f);
    // The avatar's height is the camera's plus 0.25: 1.6 + 0.25 = 1.85. The x and z values are
    // taken over unchanged.
    EXPECT_NEAR(p.y, 1.85f, 1e-5f);
    EXPECT_NEAR(p.z, 2, 1e-5f);
    Vector3 e = mine->transform().eulerAngles();
    // Of the camera's (30, 90, 15) only the 90 about y may survive; the tilt and the roll must
    // come out as 0.
    EXPECT_NEAR(e.y, 90, 1e-3f);
    // Folds 0 and 360 into one value, since both describe the same angle: 0 + 360 and 360 + 360
    // each leave a remainder of 0.
    EXPECT_NEAR(std::fmod(e.x + 360, 360), 0, 1e-3f);
    EXPECT_NEAR(std::fmod(e.z + 360, 360), 0, 1e-3f);
    // Another peer's avatar here is placed by its owner, not by this peer's camera.
    EXPECT_FLOAT_EQ(theirs->transform().position().y, theirsBefore.y);

    // The owner's pose reaches the server through the owner-authoritative transform.
    ASSERT_TRUE(
        PumpUntil([&] { return std::abs(host->Avatar(ida)->transform().position().y - 1.85f) < 1e-3f; }));
}

TEST_F(SharedSession, TheServerBuildsTheTableAndTheLatestRequesterOwnsAllOfIt) {
    auto host = Start(StartType::Host);
    // Built during the start: holder, one copy per reference child (two balls from one template), button.
    NetworkObject* holder = host->Holder();
    // No pumping is needed before this check, because the host has built its table by the time
    // Start returns.
    ASSERT_TRUE(holder);
    auto* held = holder->GetComponent<TableHolder>();
    ASSERT_EQ(held->heldObjects.size(), 4u);
    std::vector<std::string> names;
    for (auto& o : held->heldObjects)
        names.push_back(o->name());
    // The order matters: held objects follow the order of the reference children, and later checks
    // rely on it to find the lamp at index 3.
    EXPECT_EQ(names, (std::vector<std::string>{"Cloth", "Ball", "Ball", "Lamp"}));
    auto balls = host->Spawned("Ball");
    ASSERT_EQ(balls.size(), 2u);
    for (NetworkObject* ball : balls) {
        EXPECT_EQ(ball->sceneObject().parent(), &holder->sceneObject());
        EXPECT_EQ(ball->OwnerClientId(), 0u);
        EXPECT_FLOAT_EQ(ball->transform().localScale().x, 2);
    }
    // The two balls share a name and a template, so only their local x, 0.2 against -0.2, shows
    // that each took the place of its own reference child.
    EXPECT_NEAR(balls[0]->transform().localPosition().x, 0.2f, 1e-5f);
    EXPECT_NEAR(balls[1]->transform().localPosition().x, -0.2f, 1e-5f);
    // The lamp has no NetworkObject: the server's own, unparented.
    SceneObject* lamp = held->heldObjects[3].Get();
    EXPECT_EQ(lamp->parent(), nullptr);
    EXPECT_EQ(host->Spawned("ResetButton").size(), 1u);

    auto a = Join(*host);
    auto b = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    uint32_t idb = b->manager->LocalClientId();
    // Waits on the peer that joined last, so the absence of the lamp below is judged after the
    // table has arrived and not before.
    ASSERT_TRUE(PumpUntil([&] { return b->Holder() && b->Spawned("Ball").size() == 2; }));
    EXPECT_TRUE(b->Copies("Lamp").empty());
    // Copies matches Spawned here, so the client has no additional balls in its scene beside the
    // two replicated ones.
    EXPECT_EQ(b->Copies("Ball").size(), 2u);

    // True once the whole table on this peer belongs to the given owner. The count of 4 is the
    // holder, the cloth and two balls; the lamp is neither parented nor networked. Without the
    // count, a table that has only partly arrived would pass, because the loop checks just the
    // objects that exist.
    auto ownedBy = [&](SessionPeer& p, uint32_t owner) {
        NetworkObject* h = p.Holder();
        if (!h)
            return false;
        for (NetworkObject* n : h->sceneObject().GetComponentsInChildren<NetworkObject>(true))
            if (n->OwnerClientId() != owner)
                return false;
        return h->sceneObject().GetComponentsInChildren<NetworkObject>(true).size() == 4;
    };
    a->Call([&] { a->Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    // The first transfer has to be complete on all three peers before the second request is sent,
    // otherwise it would be unclear which request is the latest.
    ASSERT_TRUE(PumpUntil([&] { return ownedBy(*host, ida) && ownedBy(*a, ida) && ownedBy(*b, ida); }));
    b->Call([&] { b->Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    ASSERT_TRUE(PumpUntil([&] { return ownedBy(*host, idb) && ownedBy(*a, idb) && ownedBy(*b, idb); }));
    // One log line per request, so neither request was lost or handled twice.
    EXPECT_EQ(Count(LogLevel::Info, "Server received RequestOwnership"), 2);
    // IsOwner answers for the peer it is asked on: the same ball gives true on b and false on a.
    EXPECT_TRUE(b->Spawned("Ball")[0]->IsOwner());
    EXPECT_FALSE(a->Spawned("Ball")[0]->IsOwner());
}

TEST_F(SharedSession, ResetFromAClientRebuildsTheTableEverywhereAndKeepsTheButton) {
    auto host = Start(StartType::Host);
    auto a = Join(*host);
    auto b = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    ASSERT_TRUE(PumpUntil([&] { return b->Holder() && b->Spawned("ResetButton").size() == 1; }));
    // Ownership is moved away from the server first, so that the owner id 0 checked after the
    // reset proves that the new table does not inherit the old owner.
    a->Call([&] { a->Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    ASSERT_TRUE(PumpUntil([&] { return host->Holder()->OwnerClientId() == ida; }));
    uint32_t oldHolder = host->Holder()->NetworkObjectId();
    uint32_t button = host->Spawned("ResetButton")[0]->NetworkObjectId();
    // A Ref instead of a raw pointer, because it tests false once its object is destroyed, which
    // the end of the test relies on.
    Ref<SceneObject> oldLamp(host->Holder()->GetComponent<TableHolder>()->heldObjects[3].Get());

    // The button's copy on the client asks its GameManager, whose reset reaches the builder and the server.
    a->Call([&] { a->Spawned("ResetButton")[0]->GetComponent<ResetButton>()->Reset(); });
    // A new holder id alone is not proof of a finished rebuild. The exact part counts rule out old
    // parts left beside new ones (four balls instead of two), and the old holder's id must no
    // longer be found.
    auto rebuilt = [&](SessionPeer& p) {
        NetworkObject* h = p.Holder();
        return h && h->NetworkObjectId() != oldHolder && p.Spawned("Ball").size() == 2 &&
               p.Spawned("Cloth").size() == 1 && !p.manager->FindSpawned(oldHolder);
    };
    ASSERT_TRUE(PumpUntil([&] { return rebuilt(*host) && rebuilt(*a) && rebuilt(*b); }));
    for (SessionPeer* p : {host.get(), a.get(), b.get()}) {
        ASSERT_EQ(p->Spawned("ResetButton").size(), 1u);
        // The same network id as before means the button survived the reset and was not spawned
        // again.
        EXPECT_EQ(p->Spawned("ResetButton")[0]->NetworkObjectId(), button);
        EXPECT_EQ(p->Holder()->OwnerClientId(), 0u);
        EXPECT_EQ(p->Spawned("Ball")[0]->sceneObject().parent(), &p->Holder()->sceneObject());
    }
    // The server-only part went too and came back once.
    EXPECT_FALSE(oldLamp);
    EXPECT_EQ(host->runtime.scene().FindObjectsWithTag("TableHolder").size(), 1u);
    EXPECT_EQ(host->Copies("Lamp").size(), 1u);
}

TEST_F(SharedSession, ResetOnTheHostRebuildsAtOnceWithoutAnRpc) {
    auto host = Start(StartType::Host);
    uint32_t oldHolder = host->Holder()->NetworkObjectId();
    host->Call([&] { host->Spawned("ResetButton")[0]->GetComponent<ResetButton>()->Reset(); });
    // The new table exists in the same frame; the old one goes at the frame's end, but it is despawned
    // already, so that no client hears of the new table before the old one has left.
    auto holders = host->Copies("TableHolder");
    // No frame has run since the reset, so the old and the new holder are both still in the scene.
    ASSERT_EQ(holders.size(), 2u);
    ASSERT_TRUE(host->Holder());
    EXPECT_NE(host->Holder()->NetworkObjectId(), oldHolder);
    // Exactly one of the two is marked for destruction, and the Holder() checks above show that
    // lookups already give the new one.
    EXPECT_EQ(std::count_if(holders.begin(), holders.end(), [](auto* h) { return h->IsDestroyRequested(); }),
              1);
    Frame();
    EXPECT_EQ(host->Copies("TableHolder").size(), 1u);
    ASSERT_TRUE(host->Holder());
    EXPECT_NE(host->Holder()->NetworkObjectId(), oldHolder);
}

TEST_F(SharedSession, ResetWithoutAGameManagerFailsAndAMissingPartStopsTheBuildThere) {
    auto host = Start(StartType::Host);
    Destroy(*host->runtime.scene().FindWithTag("GameManager"));
    // Destruction takes effect at the end of a frame, so one frame has to pass before the button
    // is left without a manager.
    Frame();
    ResetButton* button = host->Spawned("ResetButton")[0]->GetComponent<ResetButton>();
    EXPECT_THROW(button->Reset(), NullValueError);

    // A reference child without a part of its name: the parts before it stay and are held.
    host->runtime.scene().CreateObject("Unknown", host->builder->tableReference.Get());
    // This child has a valid name but comes after the unknown one. A build that skipped the
    // unknown child and went on would hold five objects instead of four.
    host->runtime.scene().CreateObject("Ball", host->builder->tableReference.Get());
    try {
        // Goes to the builder directly, since the button's way through the GameManager was cut
        // above.
        host->Call([&] { host->builder->Reset(); });
        FAIL() << "the build went past a child without a part";
    } catch (const ArgumentError& e) {
        EXPECT_NE(std::string(e.what()).find("no table part named 'Unknown'"), std::string::npos) << e.what();
    }
    ASSERT_TRUE(host->Holder());
    // The four parts that come before "Unknown": Cloth, Ball, Ball and Lamp.
    EXPECT_EQ(host->Holder()->GetComponent<TableHolder>()->heldObjects.size(), 4u);
}

TEST_F(SharedSession, HostOnlySubjectsAreEnabledOnTheHostOnly) {
    auto host = Start(StartType::Host);
    auto client = Join(*host);
    auto server = Start(StartType::Server);
    // Having the holder shows that the client is really in the session, so its disabled badge is
    // not just the state before joining.
    ASSERT_TRUE(PumpUntil([&] { return client->Holder() != nullptr; }));
    // Reads the Text component's enabled flag; the badge object itself has to stay findable while
    // its text is off.
    auto badge = [](SessionPeer& p) {
        return p.runtime.scene().Find("HostBadge")->GetComponent<Text>()->enabled();
    };
    EXPECT_TRUE(badge(*host));
    EXPECT_FALSE(badge(*client));
    // A dedicated server has authority but is not a host, so the subject stays off there.
    EXPECT_FALSE(badge(*server));
    // Before any session the subject is off too.
    auto idle = NewPeer();
    EXPECT_FALSE(badge(*idle));
}

TEST_F(SharedSession, SingletonsKeepTheFirstInstancePerRuntime) {
    auto peer = NewPeer();
    auto& second = peer->runtime.scene().CreateObject("SecondManager");
    peer->Call([&] { second.AddComponent<GameManager>(); });
    peer->runtime.Step(0.02);
    // The duplicate component is gone after the step while its scene object remains, and the first
    // manager is the only one left.
    EXPECT_EQ(second.GetComponent<GameManager>(), nullptr);
    EXPECT_EQ(peer->runtime.scene().FindObjectsOfType<GameManager>().size(), 1u);
    // Another runtime in the same process has its own.
    auto other = NewPeer();
    // Uniqueness holds within a runtime and not across the process: the second peer keeps its own
    // manager although the first peer already has one.
    EXPECT_EQ(other->runtime.scene().FindObjectsOfType<GameManager>().size(), 1u);
    EXPECT_NE(other->Find<SceneBuilder>(), nullptr);
}

} // namespace
