/*
 * Answers what the rules ask about a game's state: a ball's group, how many of a group are left,
 * and whether a player is on the eight. The counts are taken afresh from `onTable`, so no tally
 * has to be kept in step with it.
 */
#include "eight_ball/GameState.h"

namespace Lumora {

std::string ToString(BallGroup group) {
    switch (group) {
    case BallGroup::None:
        return "none";
    case BallGroup::Solids:
        return "solids";
    case BallGroup::Stripes:
        return "stripes";
    }
    return "?";
}

std::string ToString(GamePhase phase) {
    switch (phase) {
    case GamePhase::Break:
        return "break";
    case GamePhase::Open:
        return "open table";
    case GamePhase::Groups:
        return "groups";
    case GamePhase::Over:
        return "over";
    }
    return "?";
}

BallGroup GroupOf(int ball) {
    if (ball >= 1 && ball <= 7)
        return BallGroup::Solids;
    if (ball >= 9 && ball <= 15)
        return BallGroup::Stripes;
    return BallGroup::None;
}

int GameState::BallsLeft(BallGroup group) const {
    int left = 0;
    // The eight has group None too; the last test keeps BallsLeft(None) at 0.
    for (int ball = 1; ball <= 15; ++ball)
        if (onTable[static_cast<size_t>(ball)] && GroupOf(ball) == group && group != BallGroup::None)
            ++left;
    return left;
}

bool GameState::OnTheEight(int player) const {
    const BallGroup group = groups[static_cast<size_t>(player)];
    // BallsLeft(None) is 0, so without the group test a player with no group would pass.
    return phase == GamePhase::Groups && group != BallGroup::None && BallsLeft(group) == 0;
}

} // namespace Lumora
