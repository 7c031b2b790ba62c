/*
 * Sends hand-written packets to a running host and checks what it accepts, refuses and logs. The
 * fixture starts the host and connects a bare peer that sends raw bytes; the extra hook services
 * that peer while the host is pumped. After a bad packet a test sends a marker ping and pumps
 * until it arrives, and then reads the log and the probes. A refused packet must leave one warning
 * naming the sender, change nothing and keep the connection open.
 */
#include "BarePeer.h"
#include "NetFixture.h"

#include "engine/net/NetMessage.h"
#include "engine/net/NetWriter.h"

#include <cmath>
#include <limits>

using namespace Engine;
using namespace NetTesting;

namespace {

// The four raw bytes of an int, which is the whole argument list of PingServerRpc.
std::vector<uint8_t> Int(int v) {
    NetWriter w;
    w.Raw(v);
    return w.bytes();
}
std::vector<uint8_t> Variable(uint32_t object, uint16_t variable, const std::string& text) {
    NetWriter w = Message(static_cast<uint8_t>(NetMessage::Variable));
    w.U32(object);
    // Behaviour 0 is the Probe; in it, variable 0 is score and variable 1 is label.
    w.U16(0);
    w.U16(variable);
    w.String(text);
    return w.bytes();
}
std::vector<uint8_t> Pose(uint32_t object, uint32_t epoch, float x) {
    NetWriter w = Message(static_cast<uint8_t>(NetMessage::Transform));
    w.U32(object);
    w.U32(epoch);
    // Mask 1 is position alone, so three floats follow and nothing else.
    w.U8(1);
    w.Vec3({x, 0, 0});
    return w.bytes();
}

class PacketTests : public NetFixture {
protected:
    void SetUp() override {
        host = StartHost();
        bare = std::make_unique<BarePeer>(host->transport->boundPort());
        // Must be set before the pump below: the bare peer has to be serviced for its connection
        // to complete.
        extra = [this] { bare->Service(); };
        // Two clients: the host's own, with id 0, and the bare peer. The newcomer is taken from
        // the end of the list.
        ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 2; }));
        bareId = host->manager->ConnectedClientsIds().back();
        ASSERT_TRUE(host->PlayerProbe(bareId));
    }
    void TearDown() override {
        // The hook uses bare, so it goes first; a pump after the reset would otherwise call
        // through a null pointer.
        extra = nullptr;
        bare.reset();
    }
    // A valid ping after a bad message: once it has arrived, the bad one has been dealt with.
    void SendMarker() {
        // Values count up from 1, so the wait can't be satisfied by the ping of an earlier marker.
        int value = ++markers;
        // Goes to the host's player, which the bare peer doesn't own; PingServerRpc allows that.
        bare->Send(Rpc(HostPlayer(), 0, PingRpc, Int(value)));
        ASSERT_TRUE(PumpUntil([&] {
            auto& pings = host->PlayerProbe(0)->pings;
            return !pings.empty() && pings.back().second == value;
        }));
        EXPECT_EQ(host->PlayerProbe(0)->pings.back().first, bareId);
    }
    uint32_t HostPlayer() const { return host->Find("Player", 0)->NetworkObjectId(); }
    uint32_t BarePlayer() const { return host->Find("Player", bareId)->NetworkObjectId(); }

    std::unique_ptr<Peer> host;
    std::unique_ptr<BarePeer> bare;
    uint32_t bareId = 0;
    int markers = 0;
};

TEST_F(PacketTests, MalformedAndUnauthorisedMessagesAreDroppedNamingThePeer) {
    uint32_t hostPlayer = HostPlayer();
    NetWriter longPing = Message(static_cast<uint8_t>(NetMessage::ServerRpc));
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        // A part of the expected warning, enough to tell which check refused the message.
        const char* warning;
    };
    // This pose has the right size, epoch and owner, so just the check of its numbers can refuse
    // it.
    float nan = std::numeric_limits<float>::quiet_NaN();
    NetWriter nanPose = Message(static_cast<uint8_t>(NetMessage::Transform));
    nanPose.U32(BarePlayer());
    nanPose.U32(0);
    nanPose.U8(1);
    nanPose.Vec3({nan, 0, 0});
    NetWriter badMask = Message(static_cast<uint8_t>(NetMessage::Transform));
    badMask.U32(BarePlayer());
    badMask.U32(0);
    badMask.U8(8);
    // The body stops after the id, yet the warning expected is about who may send it: the
    // direction is checked before the body is read.
    NetWriter spawn = Message(static_cast<uint8_t>(NetMessage::Spawn));
    spawn.U32(77);
    // Five bytes where the RPC takes four; the short case in the table has two.
    std::vector<uint8_t> wrongArgs = Int(1);
    wrongArgs.push_back(0);
    // Most entries are wrong in a single respect, so that the intended check is the one that
    // answers. 0xDEADBEEF appears in the warning in decimal, 3735928559. Epoch 5 is refused
    // because the bare peer's player is still at epoch 0.
    const Case cases[] = {
        {"one byte", {NetWireVersion}, "shorter than the 2-byte header"},
        {"another version", Message(1, 9).bytes(), "wire version 9"},
        {"unknown kind", Message(77).bytes(), "unknown kind 77"},
        {"unknown RPC id", Rpc(hostPlayer, 0, 0xDEADBEEF), "unknown RPC id 3735928559"},
        {"RPC arguments short", Rpc(hostPlayer, 0, PingRpc, {1, 2}),
         "arguments of PingServerRpc have the wrong size"},
        {"RPC arguments long", Rpc(hostPlayer, 0, PingRpc, wrongArgs),
         "arguments of PingServerRpc have the wrong size"},
        {"RPC header cut", {NetWireVersion, static_cast<uint8_t>(NetMessage::ServerRpc), 1, 0}, "wrong size"},
        {"object that does not exist", Rpc(999, 0, PingRpc, Int(1)), "object 999 does not exist"},
        {"behaviour out of range", Rpc(hostPlayer, 5, PingRpc, Int(1)), "has no networked behaviour 5"},
        {"RPC that needs ownership", Rpc(hostPlayer, 0, OwnedRpc), "OwnedServerRpc requires ownership"},
        {"server-written variable", Variable(BarePlayer(), 0, "x"), "written by the server only"},
        {"someone else's variable", Variable(hostPlayer, 1, "x"), "written by its owner, client 0"},
        {"variable value with trailing bytes",
         [&] {
             auto v = Variable(BarePlayer(), 1, "x");
             // The string carries its own length and still reads correctly, so the extra byte is
             // noticed only if the host checks that nothing is left over.
             v.push_back(0);
             return v;
         }(),
         "wrong size"},
        {"someone else's transform", Pose(hostPlayer, 0, 9), "owned by client 0"},
        {"transform of an epoch not issued", Pose(BarePlayer(), 5, 9), "not issued yet"},
        {"transform that is not a number", nanPose.bytes(), "a non-finite number in the pose"},
        {"transform with an unknown field", badMask.bytes(), "field mask 0x8 is not"},
        {"transform that is infinite", Pose(BarePlayer(), 0, std::numeric_limits<float>::infinity()),
         "a non-finite number in the pose"},
        {"transform cut short",
         [&] {
             auto v = Pose(BarePlayer(), 0, 1);
             // Leaves 11 of the 12 position bytes.
             v.pop_back();
             return v;
         }(),
         "wrong size"},
        {"a message only the server sends", spawn.bytes(), "only the server sends it"},
    };
    // Ends at the colon because the peer's port differs from run to run.
    std::string peerName = "client " + std::to_string(bareId) + " (127.0.0.1:";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so that the count below covers this message and its marker alone.
        log.Clear();
        bare->Send(c.bytes);
        SendMarker();
        auto warnings = log.Messages(LogLevel::Warning);
        // Exactly one: the bad message must be reported, and the marker must add no warning of its
        // own. The next case uses the same connection, so a refusal may not disconnect the peer.
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find(peerName), std::string::npos) << warnings[0];
    }

    // Nothing of it took effect, and what the peer may do still works.
    EXPECT_EQ(host->PlayerProbe(0)->label.Value(), "");
    EXPECT_EQ(host->PlayerProbe(bareId)->score.Value(), 0);
    EXPECT_TRUE(host->PlayerProbe(0)->owned.empty());
    // The refused pose asked for x = 9.
    EXPECT_FLOAT_EQ(host->Find("Player", 0)->transform().position().x, 0);
    log.Clear();
    // The same three kinds of message as refused above, now aimed at the peer's own player and at
    // the variable its owner may write.
    bare->Send(Variable(BarePlayer(), 1, "mine"));
    bare->Send(Rpc(BarePlayer(), 0, OwnedRpc));
    bare->Send(Pose(BarePlayer(), 0, 2));
    // Waits for all three effects together, so it doesn't matter which of them shows first.
    ASSERT_TRUE(PumpUntil([&] {
        Probe* p = host->PlayerProbe(bareId);
        return p->label.Value() == "mine" && p->owned.size() == 1 &&
               std::abs(p->transform().position().x - 2) < 1e-4f;
    }));
    EXPECT_EQ(log.Messages(LogLevel::Warning), std::vector<std::string>{});
}

TEST_F(PacketTests, SilentPeerIsDroppedAfterTheTimeout) {
    // Timeout 0.5 s: dropped within 1 s of its last packet (the timeout plus one keep-alive interval).
    host->transport->SetTimeoutSeconds(0.5f);
    // SetUp has already connected a peer, so the host is restarted with the new timeout and
    // another bare peer joins. The port is read again because the restart may bind a different
    // one.
    host->manager->Shutdown();
    extra = nullptr;
    bare.reset();
    ASSERT_TRUE(host->manager->StartHost());
    bare = std::make_unique<BarePeer>(host->transport->boundPort());
    extra = [this] { bare->Service(); };
    ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 2; }));
    uint32_t silent = host->manager->ConnectedClientsIds().back();
    // The host keeps being pumped, but the peer's side is no longer serviced, so it falls silent
    // without saying goodbye.
    extra = nullptr; // the bare peer stops answering
    ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 1; }, 5));
    // The player object must go together with its client, which makes the lookup return null.
    EXPECT_FALSE(host->PlayerProbe(silent));
}

TEST_F(PacketTests, DeliveredPacketsAreHandledAsIfTheyCameFromThePeer) {
    // Delivered ahead of what is on the wire: the bad one is checked and dropped naming the peer, the good
    // one runs with the peer as sender, and the marker sent over the wire afterwards still arrives.
    log.Clear();
    ASSERT_TRUE(host->transport->Deliver(bareId, {NetWireVersion}, true));
    ASSERT_TRUE(host->transport->Deliver(bareId, Rpc(HostPlayer(), 0, PingRpc, Int(-5)), true));
    SendMarker();
    auto& pings = host->PlayerProbe(0)->pings;
    // The delivered -5 and then the marker. The one-byte packet adds no ping, just the warning
    // checked below.
    ASSERT_EQ(pings.size(), 2u);
    EXPECT_EQ(pings[0], std::make_pair(bareId, -5));
    auto warnings = log.Messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("client " + std::to_string(bareId) + " (127.0.0.1:"), std::string::npos)
        << warnings[0];

    // Only from a connected peer, and nothing once the transport has stopped.
    const std::vector<uint8_t> ping = Rpc(HostPlayer(), 0, PingRpc, Int(1));
    // No client has this id, so the packet is refused although its bytes are valid.
    EXPECT_FALSE(host->transport->Deliver(bareId + 100, ping, true));
    host->manager->Shutdown();
    // The same id and bytes would have been taken before the shutdown.
    EXPECT_FALSE(host->transport->Deliver(bareId, ping, true));
}

} // namespace
