#pragma once

#include "eight_ball/GameState.h"
#include "eight_ball/RefereeCall.h"
#include "eight_ball/ShotRecord.h"
#include "engine/net/NetCodec.h"

#include <cstdint>
#include <optional>

namespace Lumora {

// The messages of eight-ball over a shared session, each the one argument of its RPC (EightBallSession).
// Written once here; README.md has the bytes. Every Read checks what it takes (ball numbers 0..15, known
// kinds, pockets, phases and groups, at most 16 end positions, finite numbers) and returns false for
// anything else, so that the session drops the message with a warning naming the peer.

// The shooter strikes: where the cue ball lay, the world direction and speed, and the pocket called for
// the eight for this shot. `shot` is the shot's number (1 the break).
struct StrikeMessage {
    uint16_t shot = 0;
    Engine::Vector3 cueBall;
    Engine::Vector3 direction;
    float speed = 0;
    std::optional<PocketEnum> calledPocket;

    void Write(Engine::NetWriter& w) const;
    static bool Read(Engine::NetReader& r, StrikeMessage& out);
    bool operator==(const StrikeMessage&) const = default;
};

// The shooter's record of its shot, for the server's referee.
struct ShotMessage {
    uint16_t shot = 0;
    ShotRecord record;

    void Write(Engine::NetWriter& w) const;
    static bool Read(Engine::NetReader& r, ShotMessage& out);
    bool operator==(const ShotMessage&) const = default;
};

// The server's call on a shot, to every peer: the record it judged (whose end positions every table takes),
// the call and the game's state after it.
struct CallMessage {
    ShotRecord record;
    RefereeCall call;
    GameState state;

    void Write(Engine::NetWriter& w) const;
    static bool Read(Engine::NetReader& r, CallMessage& out);
    bool operator==(const CallMessage&) const = default;
};

} // namespace Lumora

namespace Engine {

template <class M>
struct NetCodec<
    M, std::enable_if_t<std::is_same_v<M, Lumora::StrikeMessage> || std::is_same_v<M, Lumora::ShotMessage> ||
                        std::is_same_v<M, Lumora::CallMessage>>> {
    static void Write(NetWriter& w, const M& m) { m.Write(w); }
    static bool Read(NetReader& r, M& m) { return M::Read(r, m); }
};

} // namespace Engine
