#pragma once

#include "pockets/PocketEnum.h"

#include <array>
#include <optional>
#include <string>

namespace Lumora {

// Solids are balls 1..7, stripes 9..15; the eight belongs to nobody.
enum class BallGroup { None, Solids, Stripes };

enum class GamePhase {
    Break, // the next shot is the break
    Open,  // after the break, before a player has a group
    Groups,
    Over,
};

std::string ToString(BallGroup group);
std::string ToString(GamePhase phase);
// The group of an object ball (None for the cue ball and the eight).
BallGroup GroupOf(int ball);

// A game of eight-ball between players 0 and 1, as the referee sees it between shots. Plain data: the
// referee never changes one in place, it returns the next.
struct GameState {
    GamePhase phase = GamePhase::Break;
    int shooter = 0;
    // Per player; both None until the table closes.
    std::array<BallGroup, 2> groups{BallGroup::None, BallGroup::None};
    // By ball number; index 0 (the cue ball) is unused.
    std::array<bool, 16> onTable{false, true, true, true, true, true, true, true,
                                 true,  true, true, true, true, true, true, true};
    // The incoming shooter may place the cue ball anywhere on the cloth.
    bool ballInHand = false;
    // The pocket the shooter names for the eight before shooting at it; none until named.
    std::optional<PocketEnum> calledPocket;
    std::optional<int> winner;
    std::array<int, 2> fouls{0, 0};
    int shotNumber = 0;

    // The shooter's group is down (always false on an open table): the eight is theirs to play.
    bool OnTheEight(int player) const;
    int BallsLeft(BallGroup group) const;
    bool operator==(const GameState&) const = default;
};

} // namespace Lumora
