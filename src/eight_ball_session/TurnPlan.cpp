/*
 * Plays queued actions on a game for as long as the caller's mayAct allows it. Play takes them in
 * order and, before a shot, lets PutCueBallInHand find a spot for a cue ball that has none.
 */
#include "eight_ball_session/TurnPlan.h"

#include "eight_ball/EightBallGame.h"
#include "engine/core/support/Log.h"
#include "engine/physics/Rigidbody.h"

namespace Lumora {

void TurnPlan::Play(EightBallGame& game, const TableCensus& census, const BallPlacer& placer,
                    const std::function<bool()>& mayAct) {
    // mayAct is asked again before each action, since the one before may have ended the turn;
    // whatever is left stays queued for a later call.
    while (!_actions.empty() && !game.shotInProgress() && mayAct()) {
        const GameAction action = _actions.front();
        _actions.pop_front();
        switch (action.kind) {
        case GameAction::Kind::Shoot:
            PutCueBallInHand(game, census, placer);
            game.Shoot(action.vector, action.speed);
            break;
        case GameAction::Kind::ShootAt:
            PutCueBallInHand(game, census, placer);
            game.ShootAt(action.ball, action.pocket, action.speed);
            break;
        case GameAction::Kind::CallPocket:
            game.CallPocket(action.pocket);
            break;
        case GameAction::Kind::PlaceCueBall:
            game.PlaceCueBall(action.vector);
            break;
        }
    }
}

void TurnPlan::PutCueBallInHand(EightBallGame& game, const TableCensus& census, const BallPlacer& placer) {
    const Engine::Rigidbody* cueBall = census.Ball(0);
    // Leaves the cue ball alone unless it is in hand and its present spot is refused, so an
    // earlier planned placement is kept.
    if (!game.state().ballInHand || !cueBall || !placer.WhyNot(0, cueBall->position()))
        return;
    const float step = 2 * BallRadius + 0.002f;
    const Engine::Vector3 head = placer.headSpot();
    // Steps from the head spot towards lower z until the ball would overhang the cloth; with no
    // free spot, nothing is placed.
    for (float dz = 0; head.z - dz - BallRadius >= census.clothMin().z; dz += step)
        if (!placer.WhyNot(0, head - Engine::Vector3{0, 0, dz})) {
            Engine::Log::Info(
                "EightBall: ball in hand and no placement planned: the cue ball goes near the head spot");
            game.PlaceCueBall(head - Engine::Vector3{0, 0, dz});
            return;
        }
}

} // namespace Lumora
