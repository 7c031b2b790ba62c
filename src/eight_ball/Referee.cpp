/*
 * Applies the rules of eight-ball to one finished shot. Judge checks the record, condenses it into
 * ShotFacts, and then decides the foul, the end of the game and the group taken, in that order
 * because the later decisions need the foul. These are asked of the state before the shot; the
 * next state is built in a copy, where Settle fills in phase, turn, ball in hand and winner.
 */
#include "eight_ball/Referee.h"

#include "eight_ball/ShotFacts.h"
#include "engine/core/support/Errors.h"

#include <fmt/format.h>

#include <algorithm>

namespace Lumora {

namespace {

constexpr int Eight = 8;

// The break never gets here, as FindFoul returns earlier for it. While the shooter has balls left,
// the eight is refused by the last line: its group is None, which is not the shooter's.
bool MayHitFirst(const GameState& s, int ball) {
    if (s.phase == GamePhase::Open)
        return ball != Eight;
    if (s.OnTheEight(s.shooter))
        return ball == Eight;
    return GroupOf(ball) == s.groups[static_cast<size_t>(s.shooter)];
}

// Only one foul is reported, so the order of the tests is the order of precedence: a cue ball that
// is pocketed without touching anything is CueBallPocketed, not NoContact.
Foul FindFoul(const GameState& s, const ShotFacts& f) {
    if (f.cueBallPocketed)
        return Foul::CueBallPocketed;
    if (f.cueBallOffTable)
        return Foul::CueBallOffTable;
    // The break is settled here either way, and its first contact is not looked at. With nothing
    // potted, 3 balls at the cushion are a foul and 4 are not; one potted ball is enough by
    // itself.
    if (s.phase == GamePhase::Break)
        return f.potted.empty() && f.objectBallsAtCushion < 4 ? Foul::IllegalBreak : Foul::None;
    if (!f.firstContact)
        return Foul::NoContact;
    if (!MayHitFirst(s, *f.firstContact))
        return Foul::WrongBallFirst;
    if (f.potted.empty() && !f.cushionAfterContact)
        return Foul::NoCushionAfterContact;
    return Foul::None;
}

// The eight on the break is spotted (see README), so only later shots end the game.
GameEnd FindEnd(const GameState& s, const ShotFacts& f, Foul foul) {
    if (!f.eightPocket || s.phase == GamePhase::Break)
        return GameEnd::None;
    // This asks about the table before the shot. A shooter who pots the last ball of the group and
    // the eight in one stroke was not yet on the eight, so the result is EightEarly.
    if (!s.OnTheEight(s.shooter))
        return GameEnd::EightEarly;
    if (foul != Foul::None)
        return GameEnd::EightWithFoul;
    // With no pocket named, `calledPocket` is empty and differs from the eight's pocket, so an
    // uncalled eight also loses.
    if (s.calledPocket != f.eightPocket)
        return GameEnd::EightUncalledPocket;
    return GameEnd::EightInCalledPocket;
}

// The group of the first object ball potted on a legal open-table shot.
BallGroup GroupTaken(const GameState& s, const ShotFacts& f, Foul foul) {
    if (s.phase != GamePhase::Open || foul != Foul::None)
        return BallGroup::None;
    // Order matters: 11 and then 3 gives stripes. The eight has no group and is passed over.
    for (int ball : f.potted)
        if (GroupOf(ball) != BallGroup::None)
            return GroupOf(ball);
    return BallGroup::None;
}

BallGroup Other(BallGroup g) {
    return g == BallGroup::Solids ? BallGroup::Stripes : BallGroup::Solids;
}

bool ShooterContinues(const GameState& after, const GameState& before, const ShotFacts& f, Foul foul) {
    if (foul != Foul::None)
        return false;
    // On the break and the open table a potted ball of either group keeps the turn. Later it must
    // be the shooter's own: a solids player who pots only the 9 gives up the table.
    if (before.phase == GamePhase::Break || before.phase == GamePhase::Open)
        return !f.potted.empty();
    const BallGroup own = after.groups[static_cast<size_t>(before.shooter)];
    return std::any_of(f.potted.begin(), f.potted.end(), [own](int b) { return GroupOf(b) == own; });
}

void Settle(GameState& next, RefereeCall& call, const GameState& before, const ShotFacts& f) {
    const int shooter = before.shooter;
    // Counted before the end of the game is handled, so a foul that loses the game is counted too.
    if (call.foul != Foul::None)
        ++next.fouls[static_cast<size_t>(shooter)];
    if (call.end != GameEnd::None) {
        next.phase = GamePhase::Over;
        // Players are 0 and 1, so 1 - shooter is the opponent. Each way of ending the game but the
        // called pocket makes the opponent the winner.
        next.winner = call.end == GameEnd::EightInCalledPocket ? shooter : 1 - shooter;
        next.ballInHand = false;
        call.winner = next.winner;
        call.nextShooter = shooter;
        return;
    }
    if (call.groupTaken != BallGroup::None) {
        next.groups[static_cast<size_t>(shooter)] = call.groupTaken;
        next.groups[static_cast<size_t>(1 - shooter)] = Other(call.groupTaken);
        next.phase = GamePhase::Groups;
    } else if (before.phase == GamePhase::Break) {
        next.phase = GamePhase::Open;
    }
    const bool continues = ShooterContinues(next, before, f, call.foul);
    next.shooter = continues ? shooter : 1 - shooter;
    // A foul also ends the shooter's turn in ShooterContinues, so ball in hand goes to the
    // opponent.
    next.ballInHand = call.foul != Foul::None;
    call.nextShooter = next.shooter;
    call.ballInHand = next.ballInHand;
}

std::string EventText(size_t index, const ShotEvent& e) {
    return fmt::format("shot record, event {0} ({1})", index, e.ToString());
}

} // namespace

void Referee::CheckRecord(const GameState& before, const ShotRecord& shot) {
    for (size_t i = 0; i < shot.events.size(); ++i) {
        const ShotEvent& e = shot.events[i];
        // The range has to be checked first, because the ball number is used as an index into
        // `onTable` further down.
        if (e.ball < 0 || e.ball > 15)
            throw Engine::ArgumentError(fmt::format(
                "shot record, event {0}: ball number {1} is outside 0..15 (0 is the cue ball)", i, e.ball));
        // Checked for every kind of event, so one that has no use for a pocket must still carry a
        // value in 0..5.
        const int pocket = static_cast<int>(e.pocket);
        if (pocket < 0 || pocket > 5)
            throw Engine::ArgumentError(
                fmt::format("shot record, event {0}: pocket {1} is outside 0..5", i, pocket));
        const bool objectBall = e.kind == ShotEvent::Kind::FirstContact || e.kind == ShotEvent::Kind::Pot;
        if (objectBall && e.ball == 0)
            throw Engine::ArgumentError(
                EventText(i, e) +
                ": the cue ball cannot be an object ball; its pot is \"cue ball pocketed\"");
        const bool leaves = e.kind == ShotEvent::Kind::Pot || e.kind == ShotEvent::Kind::OffTable;
        // The cue ball is left out because its entry in `onTable` is unused and stays false.
        if (leaves && e.ball != 0 && !before.onTable[static_cast<size_t>(e.ball)])
            throw Engine::ArgumentError(
                EventText(i, e) +
                fmt::format(": {0} was not on the table; the record belongs to another game",
                            BallName(e.ball)));
    }
}

Referee::Judgement Referee::Judge(const GameState& before, const ShotRecord& shot) {
    ENGINE_ASSERT(before.phase != GamePhase::Over, "a finished game takes no more shots");
    CheckRecord(before, shot);
    const ShotFacts facts = ShotFacts::Of(shot);

    Judgement j{before, {}};
    RefereeCall& call = j.call;
    call.shot = before.shotNumber + 1;
    call.shooter = before.shooter;
    call.isBreak = before.phase == GamePhase::Break;
    call.foul = FindFoul(before, facts);
    call.end = FindEnd(before, facts, call.foul);
    call.groupTaken = GroupTaken(before, facts, call.foul);
    call.potted = facts.potted;

    GameState& next = j.state;
    next.shotNumber = call.shot;
    // A called pocket holds for one shot; the next shot at the eight needs a new call.
    next.calledPocket.reset();
    for (int ball : facts.potted)
        next.onTable[static_cast<size_t>(ball)] = false;
    // A ball listed both as potted and as off the table counts as potted and stays down.
    for (int ball : facts.offTable)
        if (std::find(facts.potted.begin(), facts.potted.end(), ball) == facts.potted.end())
            call.spotted.push_back(ball);
    if (call.isBreak && facts.eightPocket)
        call.spotted.push_back(Eight);
    // Has to follow the potted loop: an eight that went down on the break may have been cleared
    // there and is put back here.
    for (int ball : call.spotted)
        next.onTable[static_cast<size_t>(ball)] = true;

    Settle(next, call, before, facts);
    return j;
}

} // namespace Lumora
