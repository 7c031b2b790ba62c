/*
 * Feeds written-out shots to Referee::Judge and checks its ruling, with no table or physics
 * involved. Small builders make the state before the shot, the list of events and the expected
 * outcome; a table of named cases combines them, and one parameterised test compares both the call
 * and the state that follows. Judge returns a new state instead of changing the one it gets, so a
 * later test can pass the result of one shot into the next. The last tests cover impossible
 * records and the wording of the call.
 */
#include "eight_ball/Referee.h"
#include "engine/core/support/Errors.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

using namespace Lumora;
using Kind = ShotEvent::Kind;

namespace {

constexpr PocketEnum SW = PocketEnum::SouthWest, NE = PocketEnum::NorthEast, E = PocketEnum::East;

ShotEvent Contact(int ball) {
    return ShotEvent::FirstContact(ball);
}
ShotEvent Cushion(int ball) {
    return ShotEvent::Cushion(ball);
}
// The default pocket serves the cases whose ruling does not turn on where the ball fell; those
// about the eight name theirs.
ShotEvent Pot(int ball, PocketEnum pocket = SW) {
    return ShotEvent::Pot(ball, pocket);
}
ShotEvent Scratch(PocketEnum pocket = SW) {
    return ShotEvent::CueBallPocketed(pocket);
}

// Player 1 (index 0) is at the table in each state below.
GameState BreakShot() {
    // A default GameState is a game before its break: shot number 0, no groups taken and the first
    // player to shoot.
    return {};
}
GameState OpenTable() {
    GameState s;
    s.phase = GamePhase::Open;
    s.shotNumber = 1;
    return s;
}
// Player 1 has solids; `solidsLeft` of them are still on the table (1..n), and `called` is named for the
// eight.
GameState Solids(int solidsLeft = 7, std::optional<PocketEnum> called = std::nullopt) {
    GameState s;
    s.phase = GamePhase::Groups;
    s.groups = {BallGroup::Solids, BallGroup::Stripes};
    for (int ball = 1; ball <= 7; ++ball)
        s.onTable[static_cast<size_t>(ball)] = ball <= solidsLeft;
    s.calledPocket = called;
    // Any number above 0 would do for the rules, but the test of the call's wording relies on 5,
    // which makes the next shot number 6.
    s.shotNumber = 5;
    return s;
}

// The defaults describe a legal shot after which the same player goes on, so each builder below
// sets only what differs from that.
struct Expect {
    Foul foul = Foul::None;
    int next = 0;
    bool ballInHand = false;
    BallGroup taken = BallGroup::None;
    std::vector<int> spotted;
    GameEnd end = GameEnd::None;
    std::optional<int> winner;
};

struct Case {
    // Also used as the name of the generated test, so it must be unique and made of letters and
    // digits.
    std::string name;
    GameState before;
    std::vector<ShotEvent> events;
    Expect expect;
};

// GoogleTest finds this overload by argument lookup and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

const Expect Continues{};
Expect Passes() {
    Expect x;
    x.next = 1;
    return x;
}
// The cases treat each foul that does not end the game alike, the illegal break included: the turn
// passes, with ball in hand.
Expect FoulCall(Foul foul) {
    Expect x;
    x.foul = foul;
    x.next = 1;
    x.ballInHand = true;
    return x;
}
// next and ballInHand keep their defaults and mean nothing here, since the test stops before
// comparing them once there is a winner.
Expect Ends(GameEnd end, int winner, Foul foul = Foul::None) {
    Expect x;
    x.end = end;
    x.winner = winner;
    x.foul = foul;
    return x;
}
// next stays 0: the player who takes a group also keeps the turn.
Expect Takes(BallGroup group) {
    Expect x;
    x.taken = group;
    return x;
}
// Works on a copy, so the shared Continues can be passed in and stays as it is.
Expect Spots(Expect x, std::vector<int> balls) {
    x.spotted = std::move(balls);
    return x;
}

// Four object balls at a cushion: a legal break that pots nothing.
const std::vector<ShotEvent> OpenBreak{Contact(1), Cushion(2), Cushion(3),
                                       Cushion(3), Cushion(9), Cushion(10)};

// The order of events carries meaning. On the open table Pot(12) before Pot(2) takes stripes
// although ball 2 was hit first, and a cushion before the contact does not satisfy the rule that
// asks for one after it. For a break, different object balls count: cushions by 2, 3, 0, 9, 2 are
// three balls, as the cue ball and the repeat add nothing, so it is illegal; 2, 3, 3, 9, 10 are
// four and legal.
std::vector<Case> Cases() {
    return {
        // The break.
        {"BreakThatPotsContinuesOnAnOpenTable", BreakShot(), {Contact(1), Pot(3), Pot(11)}, Continues},
        {"BreakWithFourBallsAtACushionIsLegal", BreakShot(), OpenBreak, Passes()},
        {"BreakWithThreeBallsAtACushionIsIllegal",
         BreakShot(),
         {Contact(1), Cushion(2), Cushion(3), Cushion(0), Cushion(9), Cushion(2)},
         FoulCall(Foul::IllegalBreak)},
        {"ScratchOnTheBreakIsAFoulEvenWithAPot",
         BreakShot(),
         {Contact(1), Pot(5), Scratch()},
         FoulCall(Foul::CueBallPocketed)},
        {"EightOnTheBreakIsSpottedNotAWin",
         BreakShot(),
         {Contact(1), Pot(8, NE), Cushion(4)},
         Spots(Continues, {8})},
        {"EightOnTheBreakWithAScratchIsSpottedAndAFoulNotALoss",
         BreakShot(),
         {Contact(1), Pot(8), Scratch()},
         Spots(FoulCall(Foul::CueBallPocketed), {8})},
        // The open table.
        {"OpenTableFirstPotTakesTheGroupWhicheverBallWasHit",
         OpenTable(),
         {Contact(9), Pot(3)},
         Takes(BallGroup::Solids)},
        {"OpenTableTwoGroupsPottedTheFirstDecides",
         OpenTable(),
         {Contact(2), Pot(12), Pot(2)},
         Takes(BallGroup::Stripes)},
        {"OpenTableTheEightFirstIsAFoul", OpenTable(), {Contact(8), Pot(3)}, FoulCall(Foul::WrongBallFirst)},
        {"OpenTableAPotOnAFoulTakesNoGroup",
         OpenTable(),
         {Contact(4), Pot(4), Scratch()},
         FoulCall(Foul::CueBallPocketed)},
        {"OpenTableLegalButNothingPottedPasses", OpenTable(), {Contact(4), Cushion(4)}, Passes()},
        {"OpenTableTheEightPottedLoses", OpenTable(), {Contact(3), Pot(8)}, Ends(GameEnd::EightEarly, 1)},
        // Groups.
        {"OwnBallFirstAndPottedContinues", Solids(), {Contact(2), Pot(2, E)}, Continues},
        {"OnlyTheOpponentsBallPottedPasses", Solids(), {Contact(2), Pot(10)}, Passes()},
        {"OpponentsBallFirstIsAFoul", Solids(), {Contact(10), Pot(2)}, FoulCall(Foul::WrongBallFirst)},
        {"NoContactIsAFoul", Solids(), {Cushion(0), Cushion(0)}, FoulCall(Foul::NoContact)},
        {"ContactWithoutCushionOrPotIsAFoul", Solids(), {Contact(3)}, FoulCall(Foul::NoCushionAfterContact)},
        {"ACushionBeforeTheContactDoesNotCount",
         Solids(),
         {Cushion(0), Contact(3)},
         FoulCall(Foul::NoCushionAfterContact)},
        {"TheCueBallAtACushionAfterContactCounts", Solids(), {Contact(3), Cushion(0)}, Passes()},
        {"CueBallOffTheTableIsAFoul",
         Solids(),
         {Contact(3), Cushion(3), ShotEvent::OffTable(0)},
         FoulCall(Foul::CueBallOffTable)},
        {"ObjectBallOffTheTableIsSpottedWithoutAFoul",
         Solids(),
         {Contact(3), Cushion(12), ShotEvent::OffTable(12)},
         Spots(Passes(), {12})},
        // The eight.
        {"EightInTheCalledPocketWins",
         Solids(0, NE),
         {Contact(8), Pot(8, NE)},
         Ends(GameEnd::EightInCalledPocket, 0)},
        {"EightInAnotherPocketLoses",
         Solids(0, NE),
         {Contact(8), Pot(8, E)},
         Ends(GameEnd::EightUncalledPocket, 1)},
        {"EightWithoutACallLoses",
         Solids(0),
         {Contact(8), Pot(8, NE)},
         Ends(GameEnd::EightUncalledPocket, 1)},
        {"ScratchingOnTheEightLoses",
         Solids(0, NE),
         {Contact(8), Pot(8, NE), Scratch(E)},
         Ends(GameEnd::EightWithFoul, 1, Foul::CueBallPocketed)},
        {"ScratchShootingAtTheEightWithoutPottingItIsAFoul",
         Solids(0, NE),
         {Contact(8), Cushion(8), Scratch(E)},
         FoulCall(Foul::CueBallPocketed)},
        {"EightBeforeTheGroupIsDownLoses",
         Solids(2, NE),
         {Contact(1), Pot(1), Pot(8, NE)},
         Ends(GameEnd::EightEarly, 1)},
        {"OnTheEightAnOtherBallFirstIsAFoul",
         Solids(0, NE),
         {Contact(9), Cushion(9)},
         FoulCall(Foul::WrongBallFirst)},
        {"PottingTheLastOfTheGroupContinues", Solids(1), {Contact(1), Pot(1)}, Continues},
    };
}

class RefereeRules : public ::testing::TestWithParam<Case> {};

TEST_P(RefereeRules, CallsTheShot) {
    const Case& c = GetParam();
    ShotRecord shot;
    shot.events = c.events;
    // The state is the one the next shot starts from; the call is the report on this shot. The
    // checks below hold the two against each other.
    const auto [state, call] = Referee::Judge(c.before, shot);
    const Expect& x = c.expect;
    EXPECT_EQ(call.foul, x.foul) << ToString(call.foul);
    EXPECT_EQ(call.end, x.end) << ToString(call.end);
    EXPECT_EQ(call.winner, x.winner);
    EXPECT_EQ(call.groupTaken, x.taken);
    EXPECT_EQ(call.spotted, x.spotted);
    EXPECT_EQ(call.shooter, 0);
    // The state before holds the number of shots already played, so with 5 played this call is
    // shot 6.
    EXPECT_EQ(call.shot, c.before.shotNumber + 1);
    EXPECT_EQ(state.shotNumber, call.shot);
    EXPECT_FALSE(state.calledPocket) << "every shot at the eight is called anew";
    // Each starting state has no fouls, so the count is 1 after a foul and 0 otherwise. An eight
    // potted too early loses the game but is not counted as a foul.
    EXPECT_EQ(state.fouls[0], x.foul == Foul::None ? 0 : 1);
    // A finished game has no next turn, so the shooter, ball in hand and group checks are left out
    // for it.
    if (x.winner) {
        EXPECT_EQ(state.phase, GamePhase::Over);
        EXPECT_EQ(state.winner, x.winner);
        return;
    }
    EXPECT_EQ(call.nextShooter, x.next);
    EXPECT_EQ(state.shooter, x.next);
    EXPECT_EQ(call.ballInHand, x.ballInHand);
    EXPECT_EQ(state.ballInHand, x.ballInHand);
    if (x.taken != BallGroup::None) {
        EXPECT_EQ(state.phase, GamePhase::Groups);
        EXPECT_EQ(state.groups[0], x.taken);
        // Neither the taken group nor None: the opponent must have been given the other group in
        // the same step.
        EXPECT_NE(state.groups[1], x.taken);
        EXPECT_NE(state.groups[1], BallGroup::None);
    } else {
        EXPECT_EQ(state.groups, c.before.groups);
        // The break phase ends with the first shot whatever its outcome, even an illegal break or
        // a scratch; in other phases a shot that takes no group leaves the phase alone.
        EXPECT_EQ(state.phase, c.before.phase == GamePhase::Break ? GamePhase::Open : c.before.phase);
    }
    // Potted balls leave the table for good unless spotted; the rest stay.
    for (int ball = 1; ball <= 15; ++ball) {
        const bool potted = std::find(call.potted.begin(), call.potted.end(), ball) != call.potted.end();
        const bool spotted = std::find(x.spotted.begin(), x.spotted.end(), ball) != x.spotted.end();
        // Spotted wins over potted: the eight on the break is in both lists and must be on the
        // table again, while a ball that is only potted must be gone. A ball missing before the
        // shot stays missing.
        EXPECT_EQ(state.onTable[static_cast<size_t>(ball)],
                  spotted || (c.before.onTable[static_cast<size_t>(ball)] && !potted))
            << BallName(ball);
    }
}

INSTANTIATE_TEST_SUITE_P(Referee, RefereeRules, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

TEST(Referee, ThePlayerLeftOnTheEightAfterTheirLastBallShootsAtIt) {
    ShotRecord shot;
    shot.events = {Contact(1), Pot(1)};
    // Ball 1 is the only solid left in Solids(1), so potting it clears the group and puts the
    // player on the eight.
    const GameState after = Referee::Judge(Solids(1), shot).state;
    EXPECT_TRUE(after.OnTheEight(0));
    // The opponent still has all seven stripes on the table.
    EXPECT_FALSE(after.OnTheEight(1));
    // The cushion is needed as well: contact alone would be the foul of no cushion after contact,
    // and the check is for no foul.
    shot.events = {Contact(8), Cushion(8)};
    EXPECT_EQ(Referee::Judge(after, shot).call.foul, Foul::None) << "the eight is now the ball to hit first";
}

TEST(Referee, ARecordThatCannotComeFromThisGameIsRefusedNamingTheEvent) {
    struct Bad {
        std::vector<ShotEvent> events;
        // A part of the expected message, searched for anywhere in the error text.
        std::string says;
    };
    // The records are judged from Solids(3), where balls 1 to 3 are the solids left, so potting
    // ball 4 is impossible. Events are numbered from 0, which makes that pot event 1 after the
    // contact.
    const std::vector<Bad> bad{
        {{Contact(16)}, "event 0: ball number 16 is outside 0..15"},
        {{Contact(1), Pot(4)}, "event 1 (pot Ball04 SouthWest): Ball04 was not on the table"},
        {{Contact(0)}, "the cue ball cannot be an object ball"},
        {{ShotEvent::CueBallPocketed(static_cast<PocketEnum>(7))}, "pocket 7 is outside 0..5"},
    };
    for (const Bad& b : bad) {
        ShotRecord shot;
        shot.events = b.events;
        try {
            Referee::Judge(Solids(3), shot);
            // Reached only when Judge did not throw. It marks the test as failed but lets the loop
            // go on to the remaining records.
            ADD_FAILURE() << "accepted: " << b.says;
        } catch (const Engine::ArgumentError& e) {
            EXPECT_NE(std::string(e.what()).find(b.says), std::string::npos) << e.what();
        }
    }
}

TEST(Referee, TheCallReadsAsOneLine) {
    ShotRecord shot;
    // The eight falls in the called pocket, but the scratch after it turns the win into a loss, so
    // the line has to name the foul, the ball and the other player as winner.
    shot.events = {Contact(8), Pot(8, NE), Scratch(E)};
    EXPECT_EQ(Referee::Judge(Solids(0, NE), shot).call.ToString(),
              "shot 6, Player 1: foul (cue ball pocketed), potted Ball08; Player 2 wins (the eight potted on "
              "a foul)");
    // From a fresh game this is shot 1, so the line carries the break mark; both groups are potted
    // and listed by ball, yet no group is named as taken.
    shot.events = {Contact(1), Pot(3), Pot(11)};
    EXPECT_EQ(Referee::Judge(BreakShot(), shot).call.ToString(),
              "shot 1, Player 1 (break): legal, potted Ball03 Ball11; Player 1 continues");
}

} // namespace
