/*
 * Turns the strike, shot and call messages into bytes and back. Each Write has a Read that takes
 * the same fields in the same order; nothing in the stream marks a field, so a change to one side
 * must be made to the other. The small helpers check the range of each number before it becomes a
 * ball, seat or enum value. A failed read returns false at once and may leave the output half
 * filled, so the caller must not use it then.
 */
#include "eight_ball_session/EightBallWire.h"

namespace Lumora {

namespace {

// Marks an absent optional. It lies above every `last` limit used below, so it can't be mistaken
// for a real seat or pocket.
constexpr uint8_t NoValue = 0xFF;
constexpr size_t MaxBalls = 16;

// A u8 that must be at most `last`.
template <class T> bool WireSmall(Engine::NetReader& r, T& out, uint8_t last) {
    // The limit is checked before the cast, so an enum never receives a number beyond its last
    // known value. Fail marks the reader itself as failed, and the comma then makes the return
    // value false.
    uint8_t v = 0;
    if (!r.U8(v) || v > last)
        return r.Fail(), false;
    out = static_cast<T>(v);
    return true;
}

// The writers put a flag as one byte, 1 or 0, and this relies on the bool codec reading that same
// form.
bool WireFlag(Engine::NetReader& r, bool& out) {
    return Engine::NetCodec<bool>::Read(r, out);
}

void WriteOptional(Engine::NetWriter& w, std::optional<int> v) {
    w.U8(v ? static_cast<uint8_t>(*v) : NoValue);
}

// An optional u8: NoValue or at most `last`.
template <class T> bool WireOptional(Engine::NetReader& r, std::optional<T>& out, uint8_t last) {
    uint8_t v = 0;
    if (!r.U8(v) || (v > last && v != NoValue))
        return r.Fail(), false;
    out = v == NoValue ? std::nullopt : std::optional<T>(static_cast<T>(v));
    return true;
}

void WriteBalls(Engine::NetWriter& w, const std::vector<int>& balls) {
    w.U8(static_cast<uint8_t>(balls.size()));
    for (int b : balls)
        w.U8(static_cast<uint8_t>(b));
}

bool ReadBalls(Engine::NetReader& r, std::vector<int>& balls) {
    uint8_t n = 0;
    // Accepts at most 15 entries: a count of 15 passes and 16 fails. The list of end positions in
    // ReadRecord may hold 16, since the cue ball can be among them.
    if (!r.U8(n) || n >= MaxBalls)
        return r.Fail(), false;
    balls.resize(n);
    for (int& b : balls)
        if (!WireSmall(r, b, 15))
            return false;
    return true;
}

void WriteRecord(Engine::NetWriter& w, const ShotRecord& s) {
    w.Vec3(s.cueBallPosition);
    w.Vec3(s.direction);
    w.F32(s.speed);
    w.U16(static_cast<uint16_t>(s.events.size()));
    // Ball and pocket are written for every kind of event, which keeps each at three bytes: ten
    // events take 30 bytes after the two-byte count.
    for (const ShotEvent& e : s.events) {
        w.U8(static_cast<uint8_t>(e.kind));
        w.U8(static_cast<uint8_t>(e.ball));
        w.U8(static_cast<uint8_t>(e.pocket));
    }
    w.U8(static_cast<uint8_t>(s.endPositions.size()));
    for (const BallPosition& p : s.endPositions) {
        w.U8(static_cast<uint8_t>(p.ball));
        w.Vec3(p.position);
    }
}

bool ReadRecord(Engine::NetReader& r, ShotRecord& s) {
    uint16_t events = 0;
    if (!r.Vec3(s.cueBallPosition) || !r.Vec3(s.direction) || !r.F32(s.speed) || !r.U16(events))
        return false;
    // The kind given here just fills the entries; the loop overwrites it with the one read.
    s.events.assign(events, ShotEvent{ShotEvent::Kind::FirstContact});
    for (ShotEvent& e : s.events)
        if (!WireSmall(r, e.kind, static_cast<uint8_t>(ShotEvent::Kind::CueBallPocketed)) ||
            !WireSmall(r, e.ball, 15) || !WireSmall(r, e.pocket, static_cast<uint8_t>(PocketEnum::SouthEast)))
            return false;
    uint8_t ends = 0;
    if (!r.U8(ends) || ends > MaxBalls)
        return r.Fail(), false;
    s.endPositions.resize(ends);
    for (BallPosition& p : s.endPositions)
        if (!WireSmall(r, p.ball, 15) || !r.Vec3(p.position))
            return false;
    return true;
}

void WriteCall(Engine::NetWriter& w, const RefereeCall& c) {
    w.U16(static_cast<uint16_t>(c.shot));
    w.U8(static_cast<uint8_t>(c.shooter));
    w.U8(c.isBreak ? 1 : 0);
    w.U8(static_cast<uint8_t>(c.foul));
    WriteBalls(w, c.potted);
    WriteBalls(w, c.spotted);
    w.U8(static_cast<uint8_t>(c.groupTaken));
    w.U8(static_cast<uint8_t>(c.end));
    WriteOptional(w, c.winner);
    w.U8(static_cast<uint8_t>(c.nextShooter));
    w.U8(c.ballInHand ? 1 : 0);
}

bool ReadCall(Engine::NetReader& r, RefereeCall& c) {
    uint16_t shot = 0;
    if (!r.U16(shot))
        return false;
    // Read through a 16-bit local because that is the width on the wire, matching the cast in
    // WriteCall.
    c.shot = shot;
    // The && chain reads from left to right and stops at the first failure, so the order of its
    // terms is the order of the bytes.
    return WireSmall(r, c.shooter, 1) && WireFlag(r, c.isBreak) &&
           WireSmall(r, c.foul, static_cast<uint8_t>(Foul::NoCushionAfterContact)) &&
           ReadBalls(r, c.potted) && ReadBalls(r, c.spotted) &&
           WireSmall(r, c.groupTaken, static_cast<uint8_t>(BallGroup::Stripes)) &&
           WireSmall(r, c.end, static_cast<uint8_t>(GameEnd::EightWithFoul)) &&
           WireOptional(r, c.winner, 1) && WireSmall(r, c.nextShooter, 1) && WireFlag(r, c.ballInHand);
}

void WriteState(Engine::NetWriter& w, const GameState& s) {
    w.U8(static_cast<uint8_t>(s.phase));
    w.U8(static_cast<uint8_t>(s.shooter));
    w.U8(static_cast<uint8_t>(s.groups[0]));
    w.U8(static_cast<uint8_t>(s.groups[1]));
    // Bit b stands for ball b. With only balls 1 and 8 on the table the mask is 2 + 256 = 258;
    // with all fifteen it is 0xFFFE. The loop starts at 1, so bit 0 stays clear, as ReadState
    // demands.
    uint16_t onTable = 0;
    for (int b = 1; b < 16; ++b)
        onTable |= s.onTable[static_cast<size_t>(b)] ? static_cast<uint16_t>(1u << b) : 0;
    w.U16(onTable);
    w.U8(s.ballInHand ? 1 : 0);
    w.U8(s.calledPocket ? static_cast<uint8_t>(*s.calledPocket) : NoValue);
    WriteOptional(w, s.winner);
    w.U16(static_cast<uint16_t>(s.fouls[0]));
    w.U16(static_cast<uint16_t>(s.fouls[1]));
    w.U16(static_cast<uint16_t>(s.shotNumber));
}

bool ReadState(Engine::NetReader& r, GameState& s) {
    uint16_t onTable = 0, fouls0 = 0, fouls1 = 0, shots = 0;
    // New values added after the last enumerator named in these limits are refused until the
    // limits are raised.
    const auto lastGroup = static_cast<uint8_t>(BallGroup::Stripes);
    if (!WireSmall(r, s.phase, static_cast<uint8_t>(GamePhase::Over)) || !WireSmall(r, s.shooter, 1) ||
        !WireSmall(r, s.groups[0], lastGroup) || !WireSmall(r, s.groups[1], lastGroup) || !r.U16(onTable) ||
        !WireFlag(r, s.ballInHand) ||
        !WireOptional(r, s.calledPocket, static_cast<uint8_t>(PocketEnum::SouthEast)) ||
        !WireOptional(r, s.winner, 1) || !r.U16(fouls0) || !r.U16(fouls1) || !r.U16(shots))
        return false;
    if (onTable & 1u) // bit 0 would be the cue ball, which the state does not track
        return r.Fail(), false;
    // Starts at 0 so that entry 0 is set too; the check above makes it false.
    for (int b = 0; b < 16; ++b)
        s.onTable[static_cast<size_t>(b)] = (onTable >> b) & 1u;
    s.fouls = {fouls0, fouls1};
    s.shotNumber = shots;
    return true;
}

} // namespace

void StrikeMessage::Write(Engine::NetWriter& w) const {
    w.U16(shot);
    w.Vec3(cueBall);
    w.Vec3(direction);
    w.F32(speed);
    w.U8(calledPocket ? static_cast<uint8_t>(*calledPocket) : NoValue);
}

bool StrikeMessage::Read(Engine::NetReader& r, StrikeMessage& out) {
    return r.U16(out.shot) && r.Vec3(out.cueBall) && r.Vec3(out.direction) && r.F32(out.speed) &&
           WireOptional(r, out.calledPocket, static_cast<uint8_t>(PocketEnum::SouthEast));
}

void ShotMessage::Write(Engine::NetWriter& w) const {
    w.U16(shot);
    WriteRecord(w, record);
}

bool ShotMessage::Read(Engine::NetReader& r, ShotMessage& out) {
    return r.U16(out.shot) && ReadRecord(r, out.record);
}

void CallMessage::Write(Engine::NetWriter& w) const {
    WriteRecord(w, record);
    WriteCall(w, call);
    WriteState(w, state);
}

// The record comes first and has a variable length, so the call and the state can be found only by
// reading through it.
bool CallMessage::Read(Engine::NetReader& r, CallMessage& out) {
    return ReadRecord(r, out.record) && ReadCall(r, out.call) && ReadState(r, out.state);
}

} // namespace Lumora
