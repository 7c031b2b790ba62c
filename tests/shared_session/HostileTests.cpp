// The session under a peer that speaks the wire format but not the rules: bursts of expensive calls, an
// owner that never hands over, role rewrites, oversized packets and silence. Each case runs real ENet on
// 127.0.0.1 with a bare peer beside the real ones.
#include "BarePeer.h"
#include "SessionFixture.h"

#include "engine/net/NetMessage.h"
#include "engine/net/NetWriter.h"
#include "shared_session/ChangeOwnershipRequester.h"
#include "shared_session/PlayerPainter.h"

#include <chrono>
#include <cmath>

using namespace Engine;
using namespace SessionTesting;
using NetTesting::BarePeer;
using NetTesting::Rpc;
using Networking::PlayerType;
using Networking::StartType;

namespace {

std::vector<uint8_t> Role(uint32_t avatar, int32_t type) {
    NetWriter value;
    value.Raw(type);
    return Rpc(avatar, PainterIndex, Networking::PlayerPainter::RegisterPlayerTypeServerRpcId, value.bytes());
}

class Hostile : public SessionFixture {
protected:
    void SetUp() override {
        host = Start(StartType::Host);
        bare = std::make_unique<BarePeer>(host->transport->boundPort());
        extra = [this] { bare->Service(); };
        ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 2; }));
        bareId = host->manager->ConnectedClientsIds().back();
        ASSERT_TRUE(PumpUntil([&] { return host->Avatar(bareId) != nullptr; }));
        session = host->builder->networkObject()->NetworkObjectId();
    }
    void TearDown() override {
        extra = nullptr;
        bare.reset();
    }
    std::vector<uint8_t> Reset() const { return Rpc(session, SceneBuilderIndex, SceneBuilder::ResetServerRpcId); }
    std::vector<uint8_t> TakeTable() const {
        return Rpc(session, RequesterIndex, Networking::ChangeOwnershipRequester::RequestOwnershipServerRpcId);
    }
    // The bare peer moves its own avatar to x = the next marker value; once the host has it, everything
    // the bare peer sent before has been dealt with.
    void Marker() {
        float x = static_cast<float>(++markers);
        NetWriter w = NetTesting::Message(static_cast<uint8_t>(NetMessage::Transform));
        w.U32(host->Avatar(bareId)->NetworkObjectId());
        w.U32(0);
        w.U8(1);
        w.Vec3({x, 0, 0});
        bare->Send(w.bytes());
        ASSERT_TRUE(PumpUntil(
            [&] { return std::abs(host->Avatar(bareId)->transform().localPosition().x - x) < 1e-4f; }));
    }
    // Frames until `seconds` of the peers' (manual) clock have passed.
    void Wait(double seconds) {
        for (double t = 0; t < seconds; t += 0.02)
            Frame();
    }
    int Tables() const { return Count(LogLevel::Info, "SceneBuilder: table"); }
    std::string BareName() const { return "client " + std::to_string(bareId) + " (127.0.0.1:"; }

    std::unique_ptr<SessionPeer> host;
    std::unique_ptr<BarePeer> bare;
    uint32_t bareId = 0;
    uint32_t session = 0;
    int markers = 0;
};

TEST_F(Hostile, AResetBurstIsOneResetAndFurtherCallsWaitOutTheCooldown) {
    auto a = Join(*host);
    ASSERT_TRUE(PumpUntil([&] { return a->Holder() != nullptr; }));
    uint32_t first = host->Holder()->NetworkObjectId();
    log.Clear();
    for (int i = 0; i < 200; ++i)
        bare->Send(Reset());
    Marker();
    EXPECT_EQ(Tables(), 1);
    EXPECT_EQ(Count(LogLevel::Warning, "within its 0.5 s cooldown"), 1);
    EXPECT_TRUE(Logged(LogLevel::Warning, "dropped ResetServerRpc from " + BareName()));
    // The client was not dropped and holds the one new table.
    ASSERT_TRUE(PumpUntil([&] { return a->Holder() && a->Holder()->NetworkObjectId() != first; }));
    EXPECT_EQ(host->manager->ConnectedClientsIds().size(), 3u);

    // After the cooldown the next call is taken again, with a warning of its own for the next burst.
    Wait(0.5);
    log.Clear();
    bare->Send(Reset());
    bare->Send(Reset());
    Marker();
    EXPECT_EQ(Tables(), 1);
    EXPECT_EQ(Count(LogLevel::Warning, "within its 0.5 s cooldown"), 1);

    // Resets from several peers in one frame are one reset; the cooldown is per client.
    Wait(0.5);
    log.Clear();
    uint32_t ida = a->manager->LocalClientId();
    ASSERT_TRUE(host->transport->Deliver(bareId, Reset(), true));
    ASSERT_TRUE(host->transport->Deliver(ida, Reset(), true));
    host->runtime.Step(0.02);
    EXPECT_EQ(Tables(), 1);
    EXPECT_FALSE(Logged(LogLevel::Warning, "cooldown"));
}

TEST_F(Hostile, AnOwnerThatNeverAnswersTheHandoverLosesTheTableAfterTheTimeout) {
    bare->Send(TakeTable());
    ASSERT_TRUE(PumpUntil([&] { return host->Holder()->OwnerClientId() == bareId; }));
    auto a = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    log.Clear();
    a->Call([&] { a->Find<Networking::ChangeOwnershipRequester>()->RequestOwnership(); });
    // The bare peer ignores the change: every table object still ends up the requester's, on both sides.
    auto ownsAll = [&](SessionPeer& p) {
        for (SceneObject* holder = p.Holder() ? &p.Holder()->sceneObject() : nullptr; holder;) {
            for (auto* n : holder->GetComponentsInChildren<NetworkObject>(true))
                if (n->OwnerClientId() != ida)
                    return false;
            return true;
        }
        return false;
    };
    ASSERT_TRUE(PumpUntil([&] { return ownsAll(*host) && ownsAll(*a) && a->Holder()->IsOwner(); }));
    EXPECT_TRUE(Logged(LogLevel::Warning, BareName()));
    EXPECT_TRUE(Logged(LogLevel::Warning, "did not hand over object"));

    // A late final pose from the silent peer belongs to the handover it missed: dropped without a line.
    log.Clear();
    NetWriter w = NetTesting::Message(static_cast<uint8_t>(NetMessage::Transform));
    w.U32(host->Holder()->NetworkObjectId());
    w.U32(2); // the epoch of the handover it ignored
    w.U8(7);
    w.Vec3({5, 5, 5});
    w.Quat(Quaternion::identity());
    w.Vec3({1, 1, 1});
    bare->Send(w.bytes());
    Marker();
    EXPECT_NE(host->Holder()->transform().position().x, 5);
    EXPECT_FALSE(Logged(LogLevel::Warning, "dropped"));
}

TEST_F(Hostile, ARoleIsSetOnceByTheAvatarsOwnerToADefinedType) {
    auto a = Join(*host);
    uint32_t ida = a->manager->LocalClientId();
    ASSERT_TRUE(PumpUntil([&] { return a->Avatar(0) && a->Avatar(ida); }));
    auto role = [](SessionPeer& p, uint32_t owner) {
        return p.Avatar(owner)->GetComponent<Networking::PlayerPainter>()->playerType();
    };
    uint32_t hostAvatar = host->Avatar(0)->NetworkObjectId();
    uint32_t aAvatar = host->Avatar(ida)->NetworkObjectId();
    uint32_t bareAvatar = host->Avatar(bareId)->NetworkObjectId();
    log.Clear();
    bare->Send(Role(hostAvatar, 2)); // someone else's avatar
    bare->Send(Role(aAvatar, 1));
    bare->Send(Role(bareAvatar, 7)); // not a PlayerType
    Marker();
    EXPECT_EQ(role(*host, 0), PlayerType::Host);
    EXPECT_EQ(role(*host, ida), PlayerType::Client);
    EXPECT_EQ(role(*a, 0), PlayerType::Host);
    EXPECT_EQ(role(*host, bareId), PlayerType::Client); // the initial value, unregistered
    // Its own avatar, once; a second registration is refused too.
    bare->Send(Role(bareAvatar, 0));
    bare->Send(Role(bareAvatar, 1));
    Marker();
    ASSERT_TRUE(PumpUntil([&] { return a->Avatar(bareId) && role(*a, bareId) == PlayerType::Server; }));
    EXPECT_EQ(role(*host, bareId), PlayerType::Server);
    // One line for all of the bare peer's refusals, naming the first.
    auto warnings = log.Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("from client " + std::to_string(bareId) + " for the avatar of client 0"),
              std::string::npos)
        << warnings[0];
    EXPECT_NE(warnings[0].find("only the avatar's owner"), std::string::npos) << warnings[0];
}

TEST_F(Hostile, AnOversizedPacketIsRefusedAndLoggedOncePerPeer) {
    std::vector<uint8_t> huge(200 * 1024, 0);
    huge[0] = NetWireVersion;
    huge[1] = static_cast<uint8_t>(NetMessage::ServerRpc);
    log.Clear();
    bare->Send(huge);
    bare->Send(huge);
    // A marker sent after the refused packet would wait behind its retransmissions on the one reliable
    // channel: the warning itself is the marker, then some more frames for a second line to show.
    ASSERT_TRUE(PumpUntil([&] { return Logged(LogLevel::Warning, "over the 65536-byte limit"); }));
    Wait(0.2);
    auto warnings = log.Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("204800-byte packet from " + BareName()), std::string::npos) << warnings[0];
    EXPECT_EQ(host->manager->ConnectedClientsIds().size(), 2u);
    // A packet at the limit still arrives (the session's messages are far smaller).
    std::vector<uint8_t> fits(64 * 1024, 0);
    fits[0] = NetWireVersion;
    fits[1] = 77;
    BarePeer other(host->transport->boundPort());
    extra = [&] {
        bare->Service();
        other.Service();
    };
    ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 3; }));
    other.Send(fits);
    ASSERT_TRUE(PumpUntil([&] { return Logged(LogLevel::Warning, "unknown kind 77"); }));
}

TEST_F(Hostile, ASilentPeerIsDroppedAtTheTimeoutAfterItsLastPacket) {
    // Real time, as ENet keeps it: the transport's contract (3 s by default), which ENet's own backed-off
    // retransmission timeout overshot by up to twice that. Either side notices its silent peer.
    auto a = Join(*host);
    extra = nullptr; // the bare peer stops answering
    auto since = std::chrono::steady_clock::now();
    auto seconds = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count(); };
    ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 2; }, 8));
    double hostNoticed = seconds();
    EXPECT_GE(hostNoticed, 2.4);
    EXPECT_LE(hostNoticed, 3.3);
    EXPECT_FALSE(host->Avatar(bareId));

    // The host goes silent: its client stops on its own.
    Forget(host.get());
    since = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return !a->manager->IsListening(); }, 8));
    double clientNoticed = seconds();
    EXPECT_GE(clientNoticed, 2.4);
    EXPECT_LE(clientNoticed, 3.3);
    EXPECT_TRUE(Logged(LogLevel::Warning, "lost the connection to the server"));
}

} // namespace
