#pragma once

#include "eight_ball/GameState.h"

#include <optional>
#include <string>
#include <vector>

namespace Lumora {

// Listed in the order the referee looks for them; a shot is called for the first that applies.
enum class Foul {
    None,
    CueBallPocketed,
    CueBallOffTable,
    IllegalBreak,          // no ball potted and fewer than four object balls reached a cushion
    NoContact,             // the cue ball met no ball
    WrongBallFirst,        // the cue ball first met a ball the shooter may not play
    NoCushionAfterContact, // nothing potted and no ball reached a cushion after the first contact
};

std::string ToString(Foul foul);

// How a game ended, when a shot ended it.
enum class GameEnd {
    None,
    EightInCalledPocket, // the shooter wins
    EightEarly,          // potted before the shooter's group was down: the shooter loses
    EightUncalledPocket, // no pocket named, or another pocket: the shooter loses
    EightWithFoul,       // potted on a foul shot: the shooter loses
};

std::string ToString(GameEnd end);

// The referee's call on one shot. Players are 0 and 1; the text shows them as "Player 1" and "Player 2".
struct RefereeCall {
    int shot = 0; // 1 for the break
    int shooter = 0;
    bool isBreak = false;
    Foul foul = Foul::None;
    std::vector<int> potted;                // object balls, in the order they dropped (the eight included)
    std::vector<int> spotted;               // object balls put back on the foot spot, in that order
    BallGroup groupTaken = BallGroup::None; // the group the shooter took with this shot
    GameEnd end = GameEnd::None;
    std::optional<int> winner;
    int nextShooter = 0;
    bool ballInHand = false; // for nextShooter

    bool operator==(const RefereeCall&) const = default;
    // One line, e.g. "shot 3, Player 2: foul (cue ball pocketed), potted Ball05; Player 1, ball in hand".
    std::string ToString() const;
};

} // namespace Lumora
