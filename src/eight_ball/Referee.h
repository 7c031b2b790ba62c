#pragma once

#include "eight_ball/GameState.h"
#include "eight_ball/RefereeCall.h"
#include "eight_ball/ShotRecord.h"

namespace Lumora {

// The rules of eight-ball as a pure function: the state before a shot and what happened in it give the
// next state and the call. Nothing here touches a scene, so the rules are tested on records alone and every
// peer that judges the same records reaches the same calls.
class Referee {
public:
    struct Judgement {
        GameState state;
        RefereeCall call;
    };

    // Throws Engine::ArgumentError for a record that cannot come from this game (a ball number outside
    // 0..15, an object ball potted that was not on the table, an object ball as the cue ball's pot).
    // Judging a finished game is a programmer error (asserted).
    static Judgement Judge(const GameState& before, const ShotRecord& shot);

    // The checks Judge makes first, on their own (for a record read from a file).
    static void CheckRecord(const GameState& before, const ShotRecord& shot);
};

} // namespace Lumora
