/*
 * Sends hand-built messages from a bare peer to a real host and checks that each bad one draws
 * exactly one warning while the table and the host's avatar stay as they were. The bare peer
 * writes message bytes itself, so it can send what a regular client would not. A valid pose for
 * its own avatar follows each bad message, and its arrival shows that the bad one has been
 * handled. The same connection must then still get a permitted ownership request through.
 */
#include "BarePeer.h"
#include "SessionFixture.h"

#include "engine/net/NetMessage.h"
#include "engine/net/NetWriter.h"
#include "shared_session/ChangeOwnershipRequester.h"
#include "shared_session/PlayerPainter.h"

#include <cmath>

using namespace Engine;
using namespace SessionTesting;
using NetTesting::BarePeer;
using NetTesting::Rpc;
using Networking::StartType;

namespace {

class SessionPackets : public SessionFixture {};

TEST_F(SessionPackets, MalformedAndUnauthorisedSessionMessagesAreDroppedAndTheSessionGoesOn) {
    auto host = Start(StartType::Host);
    BarePeer bare(host->transport->boundPort());
    // The bare peer does not come from NewPeer, so it is not in `peers` and is serviced through
    // this hook instead.
    extra = [&] { bare.Service(); };
    ASSERT_TRUE(PumpUntil([&] { return host->manager->ConnectedClientsIds().size() == 2; }));
    // The host counts itself as client 0, hence the size of 2 above; the newcomer is the last id.
    uint32_t bareId = host->manager->ConnectedClientsIds().back();
    uint32_t session = host->builder->networkObject()->NetworkObjectId();
    uint32_t hostAvatar = host->Avatar(0)->NetworkObjectId();
    ASSERT_TRUE(PumpUntil([&] { return host->Avatar(bareId) != nullptr; }));
    uint32_t bareAvatar = host->Avatar(bareId)->NetworkObjectId();
    uint32_t holder = host->Holder()->NetworkObjectId();

    // The marker: the bare peer moves its own avatar; once the host has the pose, what came before is in.
    float markerX = 0;
    auto marker = [&] {
        // A fresh x for each call, so an earlier pose cannot satisfy the wait: 1 before the loop,
        // then 2 to 7 for the six cases.
        markerX += 1;
        NetWriter w = NetTesting::Message(static_cast<uint8_t>(NetMessage::Transform));
        w.U32(bareAvatar);
        w.U32(0);
        w.U8(1);
        w.Vec3({markerX, 0, 0});
        bare.Send(w.bytes());
        ASSERT_TRUE(PumpUntil(
            [&] { return std::abs(host->Avatar(bareId)->transform().localPosition().x - markerX) < 1e-4f; }));
    };
    NetWriter type;
    type.Raw(static_cast<int32_t>(1));
    // The right argument is one int32, four bytes; this one has two and longType has five, so both
    // sides of the size check are hit.
    std::vector<uint8_t> shortType{1, 0};
    std::vector<uint8_t> longType = type.bytes();
    longType.push_back(0);
    // Laid out like the marker's pose, which the host accepts; what differs is the position and
    // the object, one this peer does not own.
    NetWriter pose = NetTesting::Message(static_cast<uint8_t>(NetMessage::Transform));
    pose.U32(holder);
    pose.U32(0);
    pose.U8(1);
    pose.Vec3({9, 9, 9});

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* warning;
    };
    // Two warnings quote RPC ids as numbers, so those literals must change along with the ids they
    // stand for.
    const Case cases[] = {
        {"player type cut short",
         Rpc(bareAvatar, PainterIndex, Networking::PlayerPainter::RegisterPlayerTypeServerRpcId, shortType),
         "the arguments of RegisterPlayerTypeServerRpc have the wrong size"},
        {"player type with a trailing byte",
         Rpc(bareAvatar, PainterIndex, Networking::PlayerPainter::RegisterPlayerTypeServerRpcId, longType),
         "the arguments of RegisterPlayerTypeServerRpc have the wrong size"},
        {"reset with an argument", Rpc(session, SceneBuilderIndex, SceneBuilder::ResetServerRpcId, {0}),
         "the arguments of ResetServerRpc have the wrong size"},
        {"a client RPC sent to the server",
         Rpc(hostAvatar, PainterIndex, Networking::PlayerPainter::PaintPlayerClientRpcId),
         "unknown RPC id 669359879"},
        {"reset sent to the wrong behaviour", Rpc(session, RequesterIndex, SceneBuilder::ResetServerRpcId),
         "unknown RPC id 3784335212"},
        {"a pose for the table it does not own", pose.bytes(), "owned by client 0"},
    };
    marker();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Emptied for each case, so the count of one below covers this message and its marker
        // alone.
        log.Clear();
        bare.Send(c.bytes);
        marker();
        auto warnings = log.Messages(LogLevel::Warning);
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_NE(warnings[0].find(c.warning), std::string::npos) << warnings[0];
        EXPECT_NE(warnings[0].find("client " + std::to_string(bareId) + " (127.0.0.1:"), std::string::npos)
            << warnings[0];
    }

    // Nothing of it took effect: the table is the same one, the host's avatar is still the host's.
    EXPECT_EQ(host->Holder()->NetworkObjectId(), holder);
    EXPECT_EQ(host->Avatar(0)->GetComponent<Networking::PlayerPainter>()->playerType(),
              Networking::PlayerType::Host);
    // The refused pose would have put the table at x = 9.
    EXPECT_FLOAT_EQ(host->Holder()->transform().position().x, 0);

    // What the peer may do still works: it takes the table.
    log.Clear();
    bare.Send(
        Rpc(session, RequesterIndex, Networking::ChangeOwnershipRequester::RequestOwnershipServerRpcId));
    ASSERT_TRUE(PumpUntil([&] { return host->Holder()->OwnerClientId() == bareId; }));
    EXPECT_EQ(log.Messages(LogLevel::Warning), std::vector<std::string>{});
}

} // namespace
