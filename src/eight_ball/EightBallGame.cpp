/*
 * Runs the game as a cycle of player action, rolling balls and call. An action passes a chain of
 * Refuse checks, takes effect and is then announced through actionTaken. A strike sets _shooting,
 * which blocks further actions until the recorder's shotEnded leads to OnShotEnded. There the
 * local referee judges the record, or shotJudge takes it and Adopt later brings the call; both
 * ways end in CarryOut. OnStart must have run before any action, because the census, placer and
 * cue are set there.
 */
#include "eight_ball/EightBallGame.h"

#include "eight_ball/Referee.h"
#include "eight_ball/RefereeCall.h"
#include "eight_ball/ShotRecorder.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/math/Mathf.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/PocketDetector.h"
#include "table_physics/AlignedToXZPlane.h"
#include "table_physics/DesktopCue.h"

#include <fmt/format.h>

namespace Lumora {

void EightBallGame::Describe(Engine::TypeBuilder<EightBallGame>& t) {
    t.Name("Lumora.EightBallGame");
    t.Requires<ShotRecorder>();
    // After the recorder, whose first frame finds the table.
    t.ExecutionOrder(10);
    t.Method("Shoot", &EightBallGame::Shoot);
    t.Method("ShootAt", &EightBallGame::ShootAt);
    t.Method("CallPocket", &EightBallGame::CallPocket);
    t.Method("PlaceCueBall", &EightBallGame::PlaceCueBall);
}

void EightBallGame::OnStart() {
    _recorder = GetComponent<ShotRecorder>();
    _cue = sceneObject().scene().FindObjectOfType<DesktopCue>();
    if (!_recorder || !_cue)
        throw Engine::MissingComponentError(
            fmt::format("{0} (Lumora.EightBallGame): needs a Lumora.ShotRecorder on its object and a "
                        "DesktopCue in the scene",
                        sceneObject().Path()));
    _census = TableCensus::Of(sceneObject().scene());
    // The placer keeps a reference to the census, so the census is filled first and must not be
    // replaced afterwards. The cue ball's height at this moment becomes the rest height for every
    // later placement.
    _placer.emplace(*_census, _census->Ball(0)->position().y);
    _recorder->shotEnded.AddListener([this](const ShotRecord& shot) { OnShotEnded(shot); });
    Engine::Log::Info("EightBall: a new game; Player 1 breaks");
}

// Returns its own condition, so checks can be chained with ||: the first one that refuses logs its
// reason and stops the rest, giving one warning per refused action.
bool EightBallGame::Refuse(bool refuse, const char* what, const std::string& why) const {
    if (refuse)
        Engine::Log::Warning("EightBall: {0} refused: {1}", what, why);
    return refuse;
}

bool EightBallGame::Gated(const char* what) const {
    // Without a gate, as in a local game, nobody has to be asked.
    if (!turnGate)
        return false;
    const std::optional<std::string> why = turnGate();
    return Refuse(why.has_value(), what, why.value_or(""));
}

// Called only after an action has succeeded, so refused attempts never reach the listeners. The
// time is stamped here, replacing the default 0 from the GameAction factories.
void EightBallGame::Took(GameAction action) {
    action.time = runtime().time().time;
    actionTaken.Invoke(action);
}

void EightBallGame::Shoot(Engine::Vector3 direction, float speed) {
    if (Strike(direction, speed, false))
        Took(GameAction::Shot(direction, speed));
}

bool EightBallGame::Strike(Engine::Vector3 direction, float speed, bool world) {
    if (Gated("shot") || Refuse(_state.phase == GamePhase::Over, "shot", "the game is over") ||
        Refuse(_shooting, "shot", "the balls of the last shot still roll") ||
        Refuse(!(speed > 0), "shot", fmt::format("speed {0} m/s; give a speed above 0", speed)))
        return false;
    // Matters only with ball in hand: the shooter may then shoot without placing the ball,
    // provided it already lies on a free place.
    const auto why = _placer->WhyNot(0, _census->Ball(0)->position());
    if (Refuse(_state.ballInHand && why.has_value(), "shot",
               "ball in hand: place the cue ball first (PlaceCueBall); where it lies now, " +
                   why.value_or("")))
        return false;
    if (world)
        _cue->Aim(direction);
    else
        _cue->AimOnTable(direction);
    _cue->Strike(speed);
    // Set before the events below, so a listener that tries to act during them is refused as it
    // would be while the balls roll.
    _shooting = true;
    _shotStart = runtime().time().time;
    Engine::Log::Info("EightBall: shot {0}, {1} strikes at {2} m/s along {3}", _state.shotNumber + 1,
                      PlayerName(_state.shooter), Engine::Mathf::FormatFloat(speed), _cue->aim());
    // The aim is read back from the cue, so listeners and the recorder get the direction actually
    // used, not the argument, which may be in the table's frame.
    struck.Invoke(_census->Ball(0)->position(), _cue->aim(), speed);
    _recorder->BeginShot(_cue->aim(), speed);
    shotStarted.Invoke();
    return true;
}

void EightBallGame::ShootAt(int ball, PocketEnum pocket, float speed) {
    // The range check keeps the cue ball, number 0, from being its own target.
    Engine::Rigidbody* target = ball >= 1 && ball <= 15 ? _census->Ball(ball) : nullptr;
    PocketDetector* detector = nullptr;
    for (PocketDetector* d : sceneObject().scene().FindObjectsOfType<PocketDetector>())
        if (d->GetPocketLocation() == pocket)
            detector = d;
    if (Refuse(!target, "aimed shot", fmt::format("no object ball {0}; give 1..15", ball)) ||
        Refuse(!detector, "aimed shot", fmt::format("the table has no pocket {0}", pocket)))
        return;
    const Engine::Vector3 toPocket =
        AlignedToXZPlane(detector->transform().position() - target->position()).Normalized();
    // The ghost is where the cue ball's centre must be at contact: one ball diameter from the
    // target, on the side away from the pocket. With the target at the origin, the pocket along +z
    // and radius r, it is (0, 0, -2r).
    const Engine::Vector3 ghost = target->position() - toPocket * (2 * BallRadius);
    if (Strike(AlignedToXZPlane(ghost - _census->Ball(0)->position()), speed, true))
        Took(GameAction::AimedShot(ball, pocket, speed));
}

void EightBallGame::CallPocket(PocketEnum pocket) {
    if (Gated("call") || Refuse(_state.phase == GamePhase::Over, "call", "the game is over") ||
        Refuse(_shooting, "call", "the balls of the last shot still roll"))
        return;
    // A second call before the shot replaces the first.
    _state.calledPocket = pocket;
    Engine::Log::Info("EightBall: {0} calls the eight in {1}", PlayerName(_state.shooter), pocket);
    pocketCalled.Invoke(pocket);
    Took(GameAction::Call(pocket));
}

void EightBallGame::PlaceCueBall(Engine::Vector3 position) {
    if (Gated("placing the cue ball") ||
        Refuse(!_state.ballInHand, "placing the cue ball", "no ball in hand") ||
        Refuse(_shooting, "placing the cue ball", "the balls of the last shot still roll"))
        return;
    if (auto why = _placer->WhyNot(0, position);
        Refuse(why.has_value(), "placing the cue ball", why.value_or("")))
        return;
    // Ball in hand is not cleared here, so the shooter may place the ball again until the shot.
    _placer->Put(0, position);
    Engine::Log::Info("EightBall: {0} places the cue ball at ({1:.3f}, {2:.3f})", PlayerName(_state.shooter),
                      position.x, position.z);
    Took(GameAction::Placement(position));
}

std::optional<std::string> EightBallGame::WhyNotPlace(Engine::Vector3 position) const {
    if (!_placer)
        return "the game has not started";
    return _placer->WhyNot(0, position);
}

void EightBallGame::OnShotEnded(const ShotRecord& shot) {
    // Returns with _shooting still set, which keeps all actions refused until Adopt delivers the
    // call.
    if (shotJudge) {
        shotJudge(shot);
        return;
    }
    // Cleared before judging, so a record the referee cannot judge leaves the state as it was and
    // the same player can shoot again.
    _shooting = false;
    if (_state.phase == GamePhase::Over)
        return;
    Referee::Judgement judged;
    try {
        judged = Referee::Judge(_state, shot);
    } catch (const Engine::ArgumentError& e) {
        Engine::Log::Error("EightBall: the shot cannot be judged: {0}", e.what());
        return;
    }
    // The new state must be in place before CarryOut, whose callMade listeners and turn log read
    // it.
    _state = judged.state;
    CarryOut(shot, judged.call, true);
}

void EightBallGame::Adopt(const ShotRecord& shot, const GameState& state, const RefereeCall& call) {
    _shooting = false;
    _state = state;
    CarryOut(shot, call, false);
}

void EightBallGame::CarryOut(const ShotRecord& shot, const RefereeCall& call, bool here) {
    _calls.push_back(call);
    std::string events;
    for (const ShotEvent& e : shot.events)
        events += (events.empty() ? "" : ", ") + e.ToString();
    // The rolling time is given only for a shot judged here, since _shotStart is set by a strike
    // on this table.
    if (here)
        Engine::Log::Info("EightBall: shot {0} at rest after {1:.1f} s (game time {2:.1f} s): {3}", call.shot,
                          runtime().time().time - _shotStart, runtime().time().time,
                          events.empty() ? "nothing" : events);
    else
        Engine::Log::Info("EightBall: shot {0} as judged (game time {1:.1f} s): {2}", call.shot,
                          runtime().time().time, events.empty() ? "nothing" : events);
    Engine::Log::Info("EightBall: {0}", call.ToString());
    // Spotted before callMade, so listeners find the balls where the next shot will start.
    _placer->Spot(call.spotted);
    callMade.Invoke(call);
    LogTurn();
}

void EightBallGame::LogTurn() const {
    if (_state.winner) {
        Engine::Log::Info("EightBall: game over, {0} wins after {1} shots", PlayerName(*_state.winner),
                          _state.shotNumber);
        return;
    }
    const BallGroup group = _state.groups[static_cast<size_t>(_state.shooter)];
    Engine::Log::Info("EightBall: {0} to shoot ({1}{2}{3})", PlayerName(_state.shooter),
                      group == BallGroup::None ? "open table" : ToString(group),
                      group == BallGroup::None ? "" : fmt::format(", {0} left", _state.BallsLeft(group)),
                      _state.ballInHand ? ", ball in hand" : "");
}

} // namespace Lumora
