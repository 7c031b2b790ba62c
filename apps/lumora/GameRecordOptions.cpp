/*
 * Adds the options for recording and replaying a game, checks them and puts the matching
 * components on the game's object. The steps build on each other: AddTo binds the options before
 * parsing, Prepare reads the replay file and settles the frame settings, and Attach works from
 * what Prepare read once the scene is loaded. Without Prepare, Attach would add no replay. Both do
 * nothing when neither option was given.
 */
#include "GameRecordOptions.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/GameRecord.h"
#include "eight_ball/GameReplay.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <CLI/CLI.hpp>
#include <fmt/format.h>

#include <filesystem>
#include <system_error>

namespace Lumora {

namespace {

// weakly_canonical accepts paths whose last parts do not exist yet, as a new record file's may
// not, and resolves "games/../a.jsonl" and "a.jsonl" to the same path. The error_code overload
// reports failure without throwing.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    return std::filesystem::weakly_canonical(a, error) == std::filesystem::weakly_canonical(b, error);
}

// Takes the record's value where the command line gave none; says so where the two differ.
void TakeRecorded(const CLI::App& app, const char* option, double& value, double recorded, const std::string& file) {
    // Counting the option, not comparing with a default, tells a value that was typed from one
    // that was left out, even where the two are equal.
    if (app.count(option) == 0) {
        value = recorded;
        return;
    }
    if (value != recorded)
        Engine::Log::Warning("lumora: {0} was recorded at {1} {2}, this replay runs at {1} {3}: the balls will "
                             "roll differently (leave {1} out to take the record's)",
                             file, option, recorded, value);
}

} // namespace

void GameRecordOptions::AddTo(CLI::App& app) {
    app.add_option("--record", record,
                   "Write the scene's game of eight-ball (every action and each shot's outcome) to this file as "
                   "JSON lines; frames are fixed (--steady unless --fast) so that it replays exactly");
    app.add_option("--replay", replay,
                   "Play the game of this record (--record) again, at its frame rate and time scale unless "
                   "given; the run ends where the recording ended (not with --window)");
}

bool GameRecordOptions::Prepare(const CLI::App& app, Frames frames, bool scenario, std::string& error) {
    if (!any())
        return true;
    if (!replay.empty() && scenario) {
        error = "--replay plays the recorded game; a --scenario would play its own shots on top (give one of "
                "the two)";
        return false;
    }
    if (!record.empty() && !replay.empty() && SameFile(record, replay)) {
        error = fmt::format("--record {0} would overwrite the record being replayed; give another file", record);
        return false;
    }
    if (!replay.empty()) {
        try {
            // A file that cannot be read as a record ends as an error text and false, not as an
            // exception out of Prepare.
            _replayed = GameRecordFile::Read(replay);
        } catch (const Engine::EngineError& e) {
            error = fmt::format("--replay: {0}", e.what());
            return false;
        }
        // A recorded rate of 0 or less is no usable frame rate, so the current one stays.
        if (_replayed->run.fps > 0)
            TakeRecorded(app, "--fps", frames.fps, _replayed->run.fps, replay);
        TakeRecorded(app, "--time-scale", frames.timeScale, _replayed->run.timeScale, replay);
    }
    // This comes after the recorded rate has been taken, so the message names the rate that will
    // really run. The Frames members are references, so the change reaches the caller's own
    // variable.
    if (!frames.fast && !frames.steady) {
        frames.steady = true;
        Engine::Log::Info("lumora: {0}: frames of exactly 1/{1} s (--steady), so that the game replays the same",
                          replay.empty() ? "--record" : "--replay", frames.fps);
    }
    return true;
}

void GameRecordOptions::Attach(Engine::Runtime& runtime, const std::string& scene, double fps, double timeScale,
                               bool window) {
    if (!any())
        return;
    auto* game = runtime.scene().FindObjectOfType<EightBallGame>();
    if (!game)
        throw Engine::LoadError(fmt::format(
            "--{0}: the scene {1} has no Lumora.EightBallGame to {0}; use a scene with one, e.g. "
            "assets/scenes/eight_ball.json",
            replay.empty() ? "record" : "replay", scene));
    if (_replayed) {
        // Only the file names are compared: "old/eight_ball.json" and
        // "assets/scenes/eight_ball.json" count as the same scene. A record that names no scene
        // gives no warning.
        if (!_replayed->run.scene.empty() &&
            std::filesystem::path(_replayed->run.scene).filename() != std::filesystem::path(scene).filename())
            Engine::Log::Warning("lumora: {0} was recorded on the scene {1}, this replay runs {2}", replay,
                                 _replayed->run.scene, scene);
        auto& replayer = game->sceneObject().AddComponent<GameReplay>();
        replayer.path = replay;
        replayer.quitAtEnd = !window;
        replayer.Use(*_replayed);
    }
    // Not an else branch: a replay can be recorded again into another file, and then both
    // components sit on the same object.
    if (!record.empty()) {
        auto& recorder = game->sceneObject().AddComponent<GameRecord>();
        recorder.path = record;
        // The recorder gets the values this run really uses, which may differ from those of a
        // replayed record. Path and run are filled in before Open is called.
        recorder.run = {scene, fps, timeScale};
        try {
            recorder.Open();
        } catch (const Engine::ArgumentError&) {
            throw Engine::LoadError(fmt::format("--record {0}: cannot open it for writing", record));
        }
    }
}

} // namespace Lumora
