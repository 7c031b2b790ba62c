/*
 * Turns strikes and clicks into queued GameActions and performs them later in one place. Strike
 * and Click check the request against the game's present state, then add to `_queue` or say why
 * not; RunSlot empties the queue into the scene's game through Perform. GameReplay uses Perform as
 * well, so live and replayed actions reach the game by the same calls.
 */
#include "eight_ball/PlayerInput.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/RefereeCall.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/runtime/Runtime.h"
#include "pockets/PocketDetector.h"

#include <fmt/format.h>

#include <cmath>
#include <memory>

namespace Lumora {

PlayerInput& PlayerInput::Install(Engine::Runtime& runtime) {
    // A second Install returns the first service, so its queued actions are kept.
    if (PlayerInput* existing = Of(runtime))
        return *existing;
    return runtime.AddService(std::make_unique<PlayerInput>(std::in_place));
}

PlayerInput* PlayerInput::Of(const Engine::Runtime& runtime) {
    return runtime.FindService<PlayerInput>();
}

EightBallGame* PlayerInput::GameOf(const Engine::Scene& scene) {
    EightBallGame* game = scene.FindObjectOfType<EightBallGame>();
    return game && game->enabled() ? game : nullptr;
}

std::optional<std::string> PlayerInput::WhyNotShoot(const Engine::Scene& scene, const EightBallGame& game) {
    const GameState& state = game.state();
    if (state.phase == GamePhase::Over)
        return "the game is over";
    if (game.shotInProgress())
        return "the balls still roll";
    // With ball in hand the cue ball may be played from where it lies, if that is on the cloth.
    const Engine::SceneObject* cueBall = scene.FindWithTag("CueBall");
    // WhyNotPlace gives a reason when the spot is refused, so a set value blocks the strike. A
    // missing cue ball blocks it too, and is tested first because its transform is read next.
    if (state.ballInHand && (!cueBall || game.WhyNotPlace(cueBall->transform().position())))
        return fmt::format("{0} has ball in hand: click the cloth to place the cue ball first",
                           PlayerName(state.shooter));
    return std::nullopt;
}

std::optional<PocketEnum> PlayerInput::PocketNear(const Engine::Scene& scene, Engine::Vector3 point, float reach) {
    std::optional<PocketEnum> nearest;
    // Starting at `reach` rules out farther pockets without a test of their own. A pocket exactly
    // at `reach` counts, and of two equally near the later one wins.
    float best = reach;
    for (PocketDetector* d : scene.FindObjectsOfType<PocketDetector>()) {
        const Engine::Vector3 at = d->transform().position();
        const float distance = std::hypot(at.x - point.x, at.z - point.z);
        if (distance <= best) {
            best = distance;
            nearest = d->GetPocketLocation();
        }
    }
    return nearest;
}

// True means that the strike is queued, not that the shot has begun. `error` is written only on
// refusal.
bool PlayerInput::Strike(const Engine::Scene& scene, const EightBallGame& game, Engine::Vector3 tableDirection,
                     float speed, std::string& error) {
    if (auto why = WhyNotShoot(scene, game)) {
        error = "cannot strike: " + *why;
        return false;
    }
    _queue.push_back(GameAction::Shot(tableDirection, speed));
    return true;
}

std::string PlayerInput::Click(const EightBallGame& game, Engine::Vector3 point, std::optional<PocketEnum> pocket) {
    const GameState& state = game.state();
    if (state.phase == GamePhase::Over)
        return "the game is over";
    if (game.shotInProgress())
        return "the balls still roll";
    // The pocket is looked at before ball in hand, so a click on a pocket's mouth never places the
    // cue ball, even when the shooter has it in hand.
    if (pocket) {
        if (!state.OnTheEight(state.shooter))
            return fmt::format("{0} is not on the eight: a pocket is called for the eight only",
                               PlayerName(state.shooter));
        _queue.push_back(GameAction::Call(*pocket));
        return fmt::format("{0} calls the eight in {1}", PlayerName(state.shooter), *pocket);
    }
    if (!state.ballInHand)
        return "no ball in hand: the pointer aims, Space strikes";
    // The spot is tested now so that the player gets the reason at once; the ball itself moves
    // only in RunSlot.
    if (auto why = game.WhyNotPlace(point))
        return "the cue ball cannot go there: " + *why;
    _queue.push_back(GameAction::Placement(point));
    return fmt::format("{0} places the cue ball", PlayerName(state.shooter));
}

// `kind` decides which fields are read and what `vector` means: a direction for Shoot, a position
// for PlaceCueBall.
void PlayerInput::Perform(EightBallGame& game, const GameAction& a) {
    switch (a.kind) {
    case GameAction::Kind::Shoot:
        game.Shoot(a.vector, a.speed);
        break;
    case GameAction::Kind::ShootAt:
        game.ShootAt(a.ball, a.pocket, a.speed);
        break;
    case GameAction::Kind::CallPocket:
        game.CallPocket(a.pocket);
        break;
    case GameAction::Kind::PlaceCueBall:
        game.PlaceCueBall(a.vector);
        break;
    }
}

void PlayerInput::RunSlot(Engine::Runtime& runtime) {
    if (_queue.empty())
        return;
    std::vector<GameAction> due;
    // The queue is emptied before anything is performed. An action queued meanwhile waits for the
    // next slot and cannot disturb the loop below, and if no game is found the actions are
    // dropped, not kept for a later scene.
    due.swap(_queue);
    EightBallGame* game = GameOf(runtime.scene());
    if (!game)
        return; // the scene changed under the click
    for (const GameAction& action : due)
        Perform(*game, action);
}

} // namespace Lumora
