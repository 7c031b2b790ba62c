// Version 1 of the wire format, byte for byte: peers written against it must keep working, so each message
// kind is pinned to bytes written out by hand from the format's table (README.md), and reads back to the
// same bytes.
#include "engine/net/internal/NetWire.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Engine;
using Bytes = std::vector<uint8_t>;

namespace {

// Joins the parts in the order given, so a golden message can mix literal bytes with the shared
// pose bytes.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Little-endian IEEE floats of the pose below.
const Bytes One = {0x00, 0x00, 0x80, 0x3F};
// 2.0f is 0x40000000 and 3.0f is 0x40400000, so with the low byte first the part that tells them
// apart comes last.
const Bytes Two = {0x00, 0x00, 0x00, 0x40};
const Bytes Three = {0x00, 0x00, 0x40, 0x40};
const Bytes Zero = {0x00, 0x00, 0x00, 0x00};
// Built at start-up from the constants above, in order of definition. Moved above them, it would
// join vectors that are still empty.
const Bytes PositionBytes = Cat({One, Two, Three});
const Bytes RotationBytes = Cat({Zero, Zero, Zero, One});
const Bytes ScaleBytes = Cat({One, One, One});
// 12 bytes of position, 16 of rotation (x, y, z, w) and 12 of scale: 40 in all, in the order the
// messages carry them.
const Bytes PoseBytes = Cat({PositionBytes, RotationBytes, ScaleBytes});
const NetPose Pose{{1, 2, 3}, {0, 0, 0, 1}, {1, 1, 1}};

// Hides the message type behind functions, so that messages of different types fit in one array
// and one loop checks them.
struct Case {
    const char* what;
    std::function<Bytes()> encode;
    // Reads the body and writes it again.
    std::function<Bytes(NetReader&, bool& ok)> roundTrip;
    // The whole message, with the two header bytes that roundTrip's reader must not see.
    Bytes golden;
};

// Both lambdas hold their own copy of the message, so a case stays valid after the argument has
// gone.
template <class M> Case Make(const char* what, M message, Bytes golden) {
    return Case{what, [message] { return Wire::Encode(message); },
                [kind = message](NetReader& r, bool& ok) {
                    M read = kind; // keeps Rpc's kind, which the header carries
                    ok = read.Read(r);
                    // Encodes what was read rather than the original, so a field lost or changed
                    // in reading shows up as different bytes.
                    return Wire::Encode(read);
                },
                std::move(golden)};
}

TEST(NetWire, EveryMessageKindIsWrittenAndReadAsVersionOne) {
    Wire::Spawn placed;
    placed.id = 5;
    placed.owner = 2;
    placed.epoch = 1;
    // The two flags together give the 0x03 after the epoch. A placed object is named by its path,
    // written as a two-byte length and the characters: 03 00 'A' '/' 'B'. The copy below has no
    // flags and carries its four-byte template index in that place.
    placed.flags = Wire::DestroyWithScene | Wire::PlacedInScene;
    placed.path = "A/B";
    placed.pose = Pose;
    // Two behaviours. The first has two variables: four bytes for the first, and none for the
    // second, which is written as length 0 so that it keeps its place. The second behaviour has no
    // variables, just a count of 0.
    placed.values = {{Bytes{0x2A, 0, 0, 0}, std::nullopt}, {}};
    Wire::Spawn copy;
    copy.id = 6;
    copy.owner = 0;
    copy.epoch = 0;
    copy.flags = 0;
    copy.templateIndex = 2;
    copy.parentId = 5;
    copy.pose = Pose;

    // Byte 0 is the version and byte 1 the kind; numbers go low byte first, so RPC id 0x12345678
    // becomes 78 56 34 12. A transform's mask says which parts follow: position and scale give
    // 0x05 and 24 bytes, rotation alone gives 0x02 and 16.
    const Case cases[] = {
        Make("Welcome", Wire::Welcome{3}, {0x01, 0x01, 0x03, 0x00, 0x00, 0x00}),
        Make("Spawn placed in the scene", placed,
             Cat({{0x01, 0x02, 0x05, 0, 0, 0, 0x02, 0, 0, 0, 0x01, 0, 0, 0, 0x03, 0x03, 0x00, 'A', '/', 'B',
                   0, 0, 0, 0},
                  PoseBytes,
                  {0x02, 0x00, /* behaviour 1 */ 0x02, 0x00, 0x04, 0x00, 0x2A, 0, 0, 0, 0x00, 0x00,
                   /* behaviour 2 */ 0x00, 0x00}})),
        Make("Spawn of a template", copy,
             Cat({{0x01, 0x02, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x02, 0, 0, 0, 0x05, 0, 0, 0},
                  PoseBytes,
                  {0x00, 0x00}})),
        Make("Despawn", Wire::Despawn{5, true}, {0x01, 0x03, 0x05, 0, 0, 0, 0x01}),
        Make("Despawn keeping the object", Wire::Despawn{5, false}, {0x01, 0x03, 0x05, 0, 0, 0, 0x00}),
        Make("OwnerChange", Wire::OwnerChange{5, 2, 7, Pose},
             Cat({{0x01, 0x04, 0x05, 0, 0, 0, 0x02, 0, 0, 0, 0x07, 0, 0, 0}, PoseBytes})),
        Make("Parent", Wire::Parent{5, 9, Pose}, Cat({{0x01, 0x05, 0x05, 0, 0, 0, 0x09, 0, 0, 0}, PoseBytes})),
        Make("Variable", Wire::Variable{5, 1, 2, {0xAA, 0xBB}},
             {0x01, 0x06, 0x05, 0, 0, 0, 0x01, 0x00, 0x02, 0x00, 0xAA, 0xBB}),
        Make("ServerRpc", Wire::Rpc{NetMessage::ServerRpc, 5, 1, 0x12345678u, {0x01}},
             {0x01, 0x07, 0x05, 0, 0, 0, 0x01, 0x00, 0x78, 0x56, 0x34, 0x12, 0x01}),
        Make("ClientRpc without arguments", Wire::Rpc{NetMessage::ClientRpc, 5, 0, 669359879u, {}},
             {0x01, 0x08, 0x05, 0, 0, 0, 0x00, 0x00, 0x07, 0x9F, 0xE5, 0x27}),
        Make("Transform, position and scale", Wire::Transform{5, 2, Wire::PositionField | Wire::ScaleField, Pose},
             Cat({{0x01, 0x09, 0x05, 0, 0, 0, 0x02, 0, 0, 0, 0x05}, PositionBytes, ScaleBytes})),
        Make("Transform, rotation only", Wire::Transform{5, 0, Wire::RotationField, Pose},
             Cat({{0x01, 0x09, 0x05, 0, 0, 0, 0, 0, 0, 0, 0x02}, RotationBytes})),
        Make("Transform, every field", Wire::Transform{5, 1, Wire::AllPoseFields, Pose},
             Cat({{0x01, 0x09, 0x05, 0, 0, 0, 0x01, 0, 0, 0, 0x07}, PoseBytes})),
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.encode(), c.golden);
        // Read starts at the body, hence the skip of two bytes. It gets the golden bytes rather
        // than the encoder's output, so a mistake made alike in writing and reading can't cancel
        // out.
        NetReader r(c.golden.data() + 2, c.golden.size() - 2);
        bool ok = false;
        Bytes again = c.roundTrip(r, ok);
        EXPECT_TRUE(ok);
        EXPECT_EQ(again, c.golden);
    }
}

TEST(NetWire, BodiesOfTheWrongSizeOrWithUnknownBitsDoNotRead) {
    // Bodies are given without the header, as Read expects them.
    auto reads = [](auto message, Bytes body) {
        NetReader r(body.data(), body.size());
        return message.Read(r);
    };
    Bytes despawn = {0x05, 0, 0, 0, 0x01};
    // The untouched body must read first; this shows that the one byte added next is what makes it
    // fail.
    EXPECT_TRUE(reads(Wire::Despawn{}, despawn));
    despawn.push_back(0);
    EXPECT_FALSE(reads(Wire::Despawn{}, despawn)) << "a trailing byte";
    EXPECT_FALSE(reads(Wire::Despawn{}, {0x05, 0, 0, 0, 0x02})) << "destroy is 0 or 1";
    EXPECT_FALSE(reads(Wire::Welcome{}, {0x01, 0, 0})) << "cut short";
    EXPECT_FALSE(reads(Wire::Transform{}, {0x05, 0, 0, 0, 0, 0, 0, 0, 0x08})) << "an unknown field";
    EXPECT_FALSE(reads(Wire::Transform{}, {0x05, 0, 0, 0, 0, 0, 0, 0, 0x00})) << "no field";
    // A spawn whose variable value runs past the end.
    Bytes spawn = Cat({{0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0}, PoseBytes,
                       {0x01, 0x00, 0x01, 0x00, 0x08, 0x00, 0x2A}});
    // One behaviour with one variable, whose length says 8 while a single byte, 0x2A, is left.
    EXPECT_FALSE(reads(Wire::Spawn{}, spawn));
}

} // namespace
