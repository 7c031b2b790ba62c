#pragma once

#include "eight_ball/GameAction.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Lumora {

// The lines of a game record (GameRecord writes them, GameReplay reads them), one JSON object each:
//   {"record": "eight-ball", "scene": "assets/scenes/eight_ball.json", "fps": 60, "timeScale": 4}
//   {"time": 1.0, "method": "Shoot", "direction": [0.02, 0, 1], "speed": 7}          (a GameAction)
//   {"shot": 1, "time": 7.9, "events": ["first contact Ball01", ...], "call": "shot 1, ..."}
//   {"end": 97.0}
// The first line says how the game was run, so that a replay can run it the same way: frames of exactly
// 1/fps seconds at that time scale. Times are game seconds. "end" is the game time of the recording's last
// frame, absent when the recording did not end normally.

struct RecordedRun {
    std::string scene; // the scene file as the recording named it; empty when unknown
    double fps = 0;    // 0: unknown
    double timeScale = 1;
    nlohmann::json ToJson() const;
};

struct RecordedOutcome {
    int shot = 0;
    double time = 0; // when the balls came to rest
    std::vector<std::string> events;
    std::string call;
    nlohmann::json ToJson() const;
};

struct RecordedEnd {
    double time = 0;
    nlohmann::json ToJson() const;
};

using GameRecordLine = std::variant<RecordedRun, GameAction, RecordedOutcome, RecordedEnd>;

// A whole record, read and checked: a regular file of at most MaxGameRecordBytes (an hour's game takes a
// few hundred kilobytes).
inline constexpr std::size_t MaxGameRecordBytes = 16u << 20;
struct GameRecordFile {
    RecordedRun run;
    std::vector<GameAction> actions;
    std::vector<RecordedOutcome> outcomes;
    std::optional<double> end;

    // Throws Engine::FormatError naming "PATH:LINE" and the field for a line that is not a record's, and
    // Engine::ArgumentError when the file cannot be read.
    static GameRecordFile Read(const std::string& path);
};

// One line of text; throws Engine::FormatError naming `where` ("FILE:LINE") and the field for anything else.
GameRecordLine ParseGameRecordLine(const std::string& text, const std::string& where);

} // namespace Lumora
