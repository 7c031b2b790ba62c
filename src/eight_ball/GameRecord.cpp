/*
 * Writes a game to a text file as one JSON object per line: the run's description, then actions
 * and outcomes as the game's events arrive, then an end line. Open starts the file, the listeners
 * set in OnStart feed Write, and OnDestroy closes the sequence.
 */
#include "eight_ball/GameRecord.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/ShotRecorder.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace Lumora {

void GameRecord::Describe(Engine::TypeBuilder<GameRecord>& t) {
    t.Name("Lumora.GameRecord");
    t.Field("path", &GameRecord::path);
}

void GameRecord::Open() {
    // Makes a second call harmless: a file opened before the first frame is kept by OnStart, not
    // truncated again.
    if (_out.is_open())
        return;
    _out.open(path, std::ios::trunc);
    if (!_out)
        throw Engine::ArgumentError(
            fmt::format("{0} (Lumora.GameRecord): cannot write the game record '{1}'; give a writable path",
                        sceneObject().Path(), path));
    Write(run.ToJson().dump());
}

void GameRecord::OnStart() {
    auto* game = GetComponent<EightBallGame>();
    auto* recorder = GetComponent<ShotRecorder>();
    if (!game || !recorder)
        throw Engine::MissingComponentError(fmt::format(
            "{0} (Lumora.GameRecord): needs the Lumora.EightBallGame and its recorder on its object",
            sceneObject().Path()));
    Open();
    game->actionTaken.AddListener([this](const GameAction& a) { Write(a.ToJson().dump()); });
    game->callMade.AddListener([this, recorder](const RefereeCall& call) {
        RecordedOutcome outcome;
        outcome.shot = call.shot;
        outcome.time = runtime().time().time;
        // The events come from the recorder's last shot, not from the call; without one the
        // outcome is written with no events.
        if (recorder->lastShot())
            for (const ShotEvent& e : recorder->lastShot()->events)
                outcome.events.push_back(e.ToString());
        outcome.call = call.ToString();
        Write(outcome.ToJson().dump());
    });
    Engine::Log::Info("EightBall: recording the game to {0}", path);
}

void GameRecord::OnDestroy() {
    // If the file was never opened, there is no record to end.
    if (!_out.is_open())
        return;
    Write(RecordedEnd{runtime().time().time}.ToJson().dump());
    Engine::Log::Info("EightBall: the game record {0} ends at game time {1:.2f} s", path, runtime().time().time);
}

void GameRecord::Write(const std::string& line) {
    _out << line << '\n';
    // Flushed after each line, so the lines so far survive if the program stops abruptly. A failed
    // write is logged and the game goes on; the stream stays failed, so each later line logs the
    // error again.
    _out.flush();
    if (!_out)
        Engine::Log::Error("EightBall: writing the game record '{0}' failed", path);
}

} // namespace Lumora
