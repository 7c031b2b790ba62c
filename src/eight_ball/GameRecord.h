#pragma once

#include "eight_ball/GameRecordLine.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <fstream>
#include <string>

namespace Lumora {

// Writes the game at this object's EightBallGame to `path` as JSON lines (GameRecordLine.h), each written
// and flushed as it happens: first how the game is run (`run`), then every action the game accepted
// (GameAction) and, after each shot, its outcome; as the scene closes, the game time it ended at. GameReplay
// plays such a file again. Main thread only.
class GameRecord : public Engine::Behaviour {
public:
    std::string path;
    // Set by whoever starts the run before Open: the scene file and the frames (a replay runs the same).
    RecordedRun run;

    // Opens `path` (replacing it) and writes the run's line; OnStart does it when nobody did before. Throws
    // Engine::ArgumentError naming the path when the file cannot be written.
    void Open();
    void OnStart() override;
    void OnDestroy() override;
    static void Describe(Engine::TypeBuilder<GameRecord>& t);

private:
    void Write(const std::string& line);
    std::ofstream _out;
};

} // namespace Lumora
