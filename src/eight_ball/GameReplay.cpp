/*
 * Feeds recorded actions to an EightBallGame and compares the calls that come back with the
 * recorded ones. OnStart sees that the record is in memory and subscribes to the game's calls;
 * OnUpdate then performs the actions as game time reaches them. `_next` walks the actions and
 * `_judged` the calls, each at its own pace.
 */
#include "eight_ball/GameReplay.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/PlayerInput.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

namespace Lumora {

void GameReplay::Describe(Engine::TypeBuilder<GameReplay>& t) {
    t.Name("Lumora.GameReplay");
    // After every other update of the frame, where a scenario's steps run.
    t.ExecutionOrder(1000);
    t.Field("path", &GameReplay::path);
    t.Field("quitAtEnd", &GameReplay::quitAtEnd);
}

void GameReplay::Load() {
    // A record that is already there, from Use or an earlier Load, is kept, and `path` is not
    // read.
    if (!_record)
        _record = GameRecordFile::Read(path);
}

void GameReplay::Use(GameRecordFile file) {
    _record = std::move(file);
}

const RecordedRun& GameReplay::run() const {
    static const RecordedRun unknown;
    return _record ? _record->run : unknown;
}

void GameReplay::OnStart() {
    auto* game = GetComponent<EightBallGame>();
    if (!game)
        throw Engine::MissingComponentError(fmt::format(
            "{0} (Lumora.GameReplay): needs a Lumora.EightBallGame on its object", sceneObject().Path()));
    Load();
    game->callMade.AddListener([this](const RefereeCall& call) {
        // Calls and outcomes are paired by order, not by shot number: the third call is held
        // against outcomes[2]. Calls beyond the record are counted but not compared.
        const size_t index = _judged++;
        const auto& outcomes = _record->outcomes;
        if (index >= outcomes.size())
            return;
        if (call.ToString() == outcomes[index].call) {
            Engine::Log::Info("EightBall replay: shot {0} as recorded", call.shot);
            return;
        }
        ++_diverged;
        Engine::Log::Warning("EightBall replay: shot {0} differs: recorded \"{1}\", replayed \"{2}\"",
                             call.shot, outcomes[index].call, call.ToString());
    });
    Engine::Log::Info("EightBall: replaying {0} actions and {1} calls from {2}", _record->actions.size(),
                      _record->outcomes.size(), path);
}

void GameReplay::OnUpdate() {
    const double now = runtime().time().time;
    const auto& actions = _record->actions;
    // At time 2.0, actions for 1.0 and 2.0 both run in this frame and one for 2.5 waits. The loop
    // stops at the first action not yet due, so the list must be in time order.
    for (; _next < actions.size() && actions[_next].time <= now; ++_next)
        Do(actions[_next]);
    if (_ended || !AtTheEnd(now))
        return;
    _ended = true;
    // `_judged` can pass the number of outcomes, hence the min. With 5 calls against 4 recorded
    // and 1 differing, this gives 4 - 1 = 3 of 4.
    Engine::Log::Info("EightBall replay: the record {0} ends at game time {1:.2f} s: {2} of {3} calls as recorded",
                      path, now, std::min(_judged, _record->outcomes.size()) - _diverged,
                      _record->outcomes.size());
    if (quitAtEnd)
        runtime().RequestQuit();
}

bool GameReplay::AtTheEnd(double now) const {
    if (_record->end)
        return now >= *_record->end;
    const auto* game = GetComponent<EightBallGame>();
    // The balls may still roll after the last action is done, so its call is waited for too.
    return _next == _record->actions.size() && !game->shotInProgress() && _judged >= _record->outcomes.size();
}

void GameReplay::Do(const GameAction& a) {
    PlayerInput::Perform(*GetComponent<EightBallGame>(), a);
}

} // namespace Lumora
