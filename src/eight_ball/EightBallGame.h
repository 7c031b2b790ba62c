#pragma once

#include "eight_ball/BallPlacer.h"
#include "eight_ball/GameAction.h"
#include "eight_ball/GameState.h"
#include "eight_ball/RefereeCall.h"
#include "eight_ball/ShotRecord.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "pockets/PocketEnum.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class DesktopCue;

namespace Lumora {

class ShotRecorder;

// A game of eight-ball between two players taking turns at one table (hot seat): it strikes through the
// scene's DesktopCue, has the ShotRecorder on its object record the shot, hands the record to the Referee,
// and carries out the call (spotted balls back on the foot spot, the turn, ball in hand). Every step is
// logged as "EightBall: ...". The methods below are what a scenario, the viewer or a test calls; a call that
// does not fit the game's state (a shot while the balls still roll, a placement without ball in hand) is
// refused with a warning that says why, and changes nothing. Main thread only.
class EightBallGame : public Engine::Behaviour {
public:
    // The shooter strikes the cue ball: `speed` m/s along `direction` in the table's frame (its vertical
    // part dropped), as DesktopCue::ShootOnTable takes it.
    void Shoot(Engine::Vector3 direction, float speed);
    // Aims the cue ball so that object ball `ball` runs toward `pocket` (the ghost-ball aim, no throw or
    // spin), then Shoot. For scripted games: the aim follows the balls wherever the last shot left them.
    void ShootAt(int ball, PocketEnum pocket, float speed);
    // The shooter names the pocket for the eight (for the next shot only).
    void CallPocket(PocketEnum pocket);
    // Ball in hand: the cue ball to (x, z) on the cloth, clear of every ball.
    void PlaceCueBall(Engine::Vector3 position);

    // Why PlaceCueBall(position) would be refused by the table (on another ball, off the cloth), or none.
    std::optional<std::string> WhyNotPlace(Engine::Vector3 position) const;

    const GameState& state() const { return _state; }
    const std::vector<RefereeCall>& calls() const { return _calls; }
    // From the strike until the call is carried out.
    bool shotInProgress() const { return _shooting; }
    // Its first frame has found the table.
    bool started() const { return _census.has_value(); }

    // A game whose referee is elsewhere (a shared session): when set, a finished shot's record goes to
    // `shotJudge` instead of the local referee, and the shot stays in progress until Adopt carries out the
    // call judged there. `turnGate` answers why this peer may not act now (none: it may); Shoot, ShootAt,
    // CallPocket and PlaceCueBall are refused with its reason.
    std::function<void(const ShotRecord&)> shotJudge;
    std::function<std::optional<std::string>()> turnGate;
    // Carries out a call judged elsewhere on `shot` (whoever's table it was played on): `state` becomes the
    // game's, the call is logged, spotted balls go back and callMade is raised, as after a local call.
    void Adopt(const ShotRecord& shot, const GameState& state, const RefereeCall& call);
    // On the main thread: after each call; after a pocket is called for the eight; at each strike.
    Engine::EventHook<const RefereeCall&> callMade;
    Engine::EventHook<PocketEnum> pocketCalled;
    Engine::EventHook<> shotStarted;
    // At each strike, before the ball moves: where the cue ball lies, the direction (world, horizontal,
    // length 1) and the speed (m/s).
    Engine::EventHook<Engine::Vector3, Engine::Vector3, float> struck;
    // Each action the game accepted, as a record or a replay holds it.
    Engine::EventHook<const GameAction&> actionTaken;

    void OnStart() override;
    static void Describe(Engine::TypeBuilder<EightBallGame>& t);

private:
    void OnShotEnded(const ShotRecord& shot);
    // `here`: judged by this game's own referee, on this table.
    void CarryOut(const ShotRecord& shot, const RefereeCall& call, bool here);
    bool Gated(const char* what) const;
    // `world`: the direction is the world's; otherwise the table's, as DesktopCue::Aim takes it.
    bool Strike(Engine::Vector3 direction, float speed, bool world);
    void Took(GameAction action);
    bool Refuse(bool refuse, const char* what, const std::string& why) const;
    void LogTurn() const;

    GameState _state;
    std::vector<RefereeCall> _calls;
    bool _shooting = false;
    double _shotStart = 0;
    Engine::Ref<ShotRecorder> _recorder;
    Engine::Ref<DesktopCue> _cue;
    std::optional<TableCensus> _census;
    std::optional<BallPlacer> _placer;
};

} // namespace Lumora
