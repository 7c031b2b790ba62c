/*
 * Puts a referee's call into one line of English. RefereeCall::ToString builds the line from left
 * to right, takes the wording for fouls and game ends from the two free ToString functions, and
 * leaves out the parts that do not apply. It prints the fields as they stand and does not check
 * that they agree with each other.
 */
#include "eight_ball/RefereeCall.h"

#include "eight_ball/ShotRecord.h"

#include <fmt/format.h>

namespace Lumora {

namespace {

std::string Player(int player) {
    // Players are stored from 0 and shown from 1, so player 0 reads "Player 1".
    return fmt::format("Player {0}", player + 1);
}

// The separator goes in only once something is written: {3, 11} gives "Ball03 Ball11", an empty
// list an empty string.
std::string Balls(const std::vector<int>& balls) {
    std::string out;
    for (int ball : balls)
        out += (out.empty() ? "" : " ") + BallName(ball);
    return out;
}

} // namespace

std::string ToString(Foul foul) {
    switch (foul) {
    case Foul::None:
        return "none";
    case Foul::CueBallPocketed:
        return "cue ball pocketed";
    case Foul::CueBallOffTable:
        return "cue ball off the table";
    case Foul::IllegalBreak:
        return "illegal break: nothing potted and fewer than four object balls reached a cushion";
    case Foul::NoContact:
        return "the cue ball met no ball";
    case Foul::WrongBallFirst:
        return "wrong ball first";
    case Foul::NoCushionAfterContact:
        return "no ball reached a cushion after the contact";
    }
    // Reached only by a value that is none of the enumerators.
    return "?";
}

std::string ToString(GameEnd end) {
    switch (end) {
    case GameEnd::None:
        return "none";
    case GameEnd::EightInCalledPocket:
        return "the eight in the called pocket";
    case GameEnd::EightEarly:
        return "the eight potted early";
    case GameEnd::EightUncalledPocket:
        return "the eight in an uncalled pocket";
    case GameEnd::EightWithFoul:
        return "the eight potted on a foul";
    }
    return "?";
}

std::string RefereeCall::ToString() const {
    std::string out = fmt::format("shot {0}, {1}{2}: ", shot, Player(shooter), isBreak ? " (break)" : "");
    // The Lumora:: prefix is needed: inside this member a plain ToString would find the member
    // itself, which hides the free functions.
    out += foul == Foul::None ? "legal" : "foul (" + Lumora::ToString(foul) + ")";
    if (!potted.empty())
        out += ", potted " + Balls(potted);
    if (!spotted.empty())
        out += ", spotted " + Balls(spotted);
    if (groupTaken != BallGroup::None)
        out += ", takes " + Lumora::ToString(groupTaken);
    // A won game returns here, so nextShooter and ballInHand are not shown for it, whatever they
    // hold.
    if (winner)
        return out + fmt::format("; {0} wins ({1})", Player(*winner), Lumora::ToString(end));
    out += "; " + Player(nextShooter) + (nextShooter == shooter ? " continues" : " to shoot");
    if (ballInHand)
        out += ", ball in hand";
    return out;
}

} // namespace Lumora
