#pragma once

#include "eight_ball/GameRecordLine.h"

#include <optional>
#include <string>

namespace CLI {
class App;
}
namespace Engine {
class Runtime;
}

namespace Lumora {

// --record FILE and --replay FILE: a game of eight-ball written as it is played, and played again from such
// a file (src/eight_ball: GameRecord, GameReplay). Both need fixed frames to replay exactly: without --fast
// the run is --steady.
class GameRecordOptions {
public:
    void AddTo(CLI::App& app);
    bool any() const { return !record.empty() || !replay.empty(); }

    // The run's frames as the command line gives them; Prepare fills in what it left out.
    struct Frames {
        double& fps;
        double& timeScale;
        bool& fast;
        bool& steady;
    };
    // After parsing, before the runtime: reads the record to replay, and takes its frame rate and time scale
    // where the command line gave none. False, with why in `error`, for a bad record or options that clash.
    bool Prepare(const CLI::App& app, Frames frames, bool scenario, std::string& error);
    // After the scene has loaded, before the first frame: the record or replay on the object with the
    // scene's Lumora.EightBallGame (the replay ends the run where the record ended unless `window`). Throws
    // Engine::LoadError when the scene has no game, Engine::ArgumentError when the record cannot be written.
    void Attach(Engine::Runtime& runtime, const std::string& scene, double fps, double timeScale, bool window);

    std::string record;
    std::string replay;

private:
    std::optional<GameRecordFile> _replayed;
};

} // namespace Lumora
