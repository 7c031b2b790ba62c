#include "eight_ball/GameReplay.h"

#include "eight_ball/EightBallGame.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <fstream>

namespace Lumora {

void GameReplay::Describe(Engine::TypeBuilder<GameReplay>& t) {
    t.Name("Lumora.GameReplay");
    // After every other update of the frame, where a scenario's steps run.
    t.ExecutionOrder(1000);
    t.Field("path", &GameReplay::path);
}

void GameReplay::OnStart() {
    auto* game = GetComponent<EightBallGame>();
    if (!game)
        throw Engine::MissingComponentError(fmt::format(
            "{0} (Lumora.GameReplay): needs a Lumora.EightBallGame on its object", sceneObject().Path()));
    std::ifstream in(path);
    if (!in)
        throw Engine::ArgumentError(
            fmt::format("cannot read the game record '{0}'; give the file a game was recorded to", path));
    std::string text;
    for (int number = 1; std::getline(in, text); ++number) {
        if (text.empty())
            continue;
        const std::string where = fmt::format("{0}:{1}", path, number);
        const nlohmann::json line = nlohmann::json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object())
            throw Engine::FormatError(where + ": not a JSON object; each line of a game record is one");
        if (line.contains("call")) {
            if (!line["call"].is_string())
                throw Engine::FormatError(where + ": \"call\": expected the call as text");
            _calls.push_back(line["call"].get<std::string>());
        } else {
            _actions.push_back(GameAction::FromJson(line, where));
        }
    }
    game->callMade.AddListener([this](const RefereeCall& call) {
        const size_t index = _judged++;
        if (index >= _calls.size())
            return;
        if (call.ToString() == _calls[index]) {
            Engine::Log::Info("EightBall replay: shot {0} as recorded", call.shot);
            return;
        }
        ++_diverged;
        Engine::Log::Warning("EightBall replay: shot {0} differs: recorded \"{1}\", replayed \"{2}\"",
                             call.shot, _calls[index], call.ToString());
    });
    Engine::Log::Info("EightBall: replaying {0} actions and {1} calls from {2}", _actions.size(),
                      _calls.size(), path);
}

void GameReplay::OnUpdate() {
    auto* game = GetComponent<EightBallGame>();
    const double now = runtime().time().time;
    for (; _next < _actions.size() && _actions[_next].time <= now; ++_next) {
        const GameAction& a = _actions[_next];
        switch (a.kind) {
        case GameAction::Kind::Shoot:
            game->Shoot(a.vector, a.speed);
            break;
        case GameAction::Kind::ShootAt:
            game->ShootAt(a.ball, a.pocket, a.speed);
            break;
        case GameAction::Kind::CallPocket:
            game->CallPocket(a.pocket);
            break;
        case GameAction::Kind::PlaceCueBall:
            game->PlaceCueBall(a.vector);
            break;
        }
    }
}

} // namespace Lumora
