// The eight-ball messages of the shared session: their bytes, and what a reader refuses.
#include "eight_ball_session/EightBallWire.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using Lumora::BallPosition;
using Lumora::CallMessage;
using Lumora::PocketEnum;
using Lumora::ShotEvent;
using Lumora::ShotMessage;
using Lumora::StrikeMessage;

// Uses the message's own Write, so tests can compare or alter exactly what it puts out.
template <class M> std::vector<uint8_t> Bytes(const M& message) {
    Engine::NetWriter w;
    message.Write(w);
    return w.bytes();
}

// Reads as the session's RPC decoder does: the message, then nothing left.
template <class M> bool Reads(const std::vector<uint8_t>& bytes, M& out) {
    Engine::NetReader r(bytes.data(), bytes.size());
    // Read may succeed with bytes still unread, so AtEnd is what makes the trailing-byte case
    // below fail.
    return M::Read(r, out) && r.AtEnd();
}

std::vector<uint8_t> F32(float v) {
    std::vector<uint8_t> b(4);
    // Copies the float's bits in the host's byte order, so an expected strike matches where the
    // writer's order is the host's.
    std::memcpy(b.data(), &v, 4);
    return b;
}

std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The refusal test computes byte offsets from this record: five events and two end positions.
// Adding or removing one moves everything behind it, so the offsets there must change too.
Lumora::ShotRecord ARecord() {
    Lumora::ShotRecord r;
    r.cueBallPosition = {0, 0.78f, -0.63f};
    r.direction = {0, 0, 1};
    r.speed = 3;
    r.events = {ShotEvent::FirstContact(3), ShotEvent::Cushion(0), ShotEvent::Pot(3, PocketEnum::NorthWest),
                ShotEvent::OffTable(9), ShotEvent::CueBallPocketed(PocketEnum::SouthEast)};
    r.endPositions = {BallPosition{1, {0.1f, 0.78f, 0.5f}}, BallPosition{15, {-0.2f, 0.78f, 1.1f}}};
    return r;
}

// Fills the call and the state with values a reader must accept, because the refusal test needs a
// valid message before it breaks one byte. Players are numbered from 0.
CallMessage ACall() {
    CallMessage m;
    m.record = ARecord();
    m.call.shot = 7;
    m.call.shooter = 1;
    m.call.foul = Lumora::Foul::CueBallPocketed;
    m.call.potted = {3};
    m.call.spotted = {9};
    m.call.groupTaken = Lumora::BallGroup::Stripes;
    m.call.nextShooter = 0;
    m.call.ballInHand = true;
    m.state.phase = Lumora::GamePhase::Groups;
    m.state.groups = {Lumora::BallGroup::Solids, Lumora::BallGroup::Stripes};
    m.state.onTable[3] = false;
    m.state.ballInHand = true;
    m.state.calledPocket = PocketEnum::East;
    m.state.fouls = {0, 2};
    m.state.shotNumber = 7;
    return m;
}

TEST(EightBallWire, AStrikeIsWrittenAsItsBytes) {
    const StrikeMessage strike{3, {1, 2, 3}, {0, 0, 1}, 2.5f, PocketEnum::East};
    // The shot number takes two bytes, low byte first, so 3 is 03 00. Seven floats and one pocket
    // byte follow: 2 + 28 + 1 = 31 bytes.
    const auto expected =
        Cat({{0x03, 0x00}, F32(1), F32(2), F32(3), F32(0), F32(0), F32(1), F32(2.5f), {0x04}});
    EXPECT_EQ(Bytes(strike), expected);
    StrikeMessage read;
    // Reads the hand-built bytes, not the writer's output, so a mistake made alike in Write and
    // Read cannot cancel out.
    ASSERT_TRUE(Reads(expected, read));
    EXPECT_EQ(read, strike);

    StrikeMessage uncalled = strike;
    uncalled.calledPocket.reset();
    EXPECT_EQ(Bytes(uncalled).back(), 0xFF);
    // The target still holds East from the read above, so Read has to clear the pocket when it
    // meets 0xFF.
    ASSERT_TRUE(Reads(Bytes(uncalled), read));
    EXPECT_EQ(read, uncalled);
}

TEST(EightBallWire, ARecordAndACallComeBackAsTheyWent) {
    const ShotMessage shot{7, ARecord()};
    ShotMessage shotRead;
    ASSERT_TRUE(Reads(Bytes(shot), shotRead));
    EXPECT_EQ(shotRead, shot);

    // The first pass is a game in progress with a called pocket; the second is a finished one with
    // a winner and no called pocket.
    for (bool over : {false, true}) {
        CallMessage call = ACall();
        if (over) {
            call.call.end = Lumora::GameEnd::EightUncalledPocket;
            call.call.winner = 0;
            call.state.phase = Lumora::GamePhase::Over;
            call.state.winner = 0;
            call.state.calledPocket.reset();
        }
        CallMessage read;
        ASSERT_TRUE(Reads(Bytes(call), read)) << over;
        EXPECT_EQ(read, call) << over;
    }
}

// The bytes of a valid call, changed at one place.
struct Bad {
    std::string what;
    std::function<void(std::vector<uint8_t>&)> change;
};

TEST(EightBallWire, ACallWithAValueOutOfItsRangeIsRefused) {
    const std::vector<uint8_t> good = Bytes(ACall());
    // Offsets: the record starts with 3 vectors and the speed (28 bytes), then u16 events, 3 bytes each.
    const size_t events = 30, ends = events + 5 * 3, call = ends + 1 + 2 * 13;
    // The call takes 14 bytes here, so the state starts at 86.
    const size_t state = call + 2 + 3 + 2 + 2 + 5;
    for (const Bad& c : std::vector<Bad>{
             {"a speed that is not a number",
              [](auto& b) { std::memcpy(&b[24], F32(std::nanf("")).data(), 4); }},
             {"an event of no kind", [&](auto& b) { b[events] = 5; }},
             {"ball 16", [&](auto& b) { b[events + 1] = 16; }},
             {"pocket 6", [&](auto& b) { b[events + 2] = 6; }},
             {"more events than the bytes hold", [&](auto& b) { b[28] = 0xFF; }},
             {"17 end positions", [&](auto& b) { b[ends] = 17; }},
             {"player 3 shoots", [&](auto& b) { b[call + 2] = 2; }},
             {"a foul of no kind", [&](auto& b) { b[call + 4] = 7; }},
             {"the cue ball among the balls on the table", [&](auto& b) { b[state + 4] |= 1; }},
             {"a phase after the end", [&](auto& b) { b[state] = 4; }},
             {"a third group", [&](auto& b) { b[state + 2] = 3; }},
             {"a trailing byte", [](auto& b) { b.push_back(0); }},
             {"a missing byte", [](auto& b) { b.pop_back(); }},
         }) {
        // A fresh copy per case leaves one change in the bytes, so a refusal can be put down to
        // that change.
        std::vector<uint8_t> bytes = good;
        c.change(bytes);
        CallMessage read;
        EXPECT_FALSE(Reads(bytes, read)) << c.what;
    }
}

} // namespace
