#pragma once

#include "eight_ball/GameRecordLine.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <optional>
#include <string>

namespace Lumora {

// Plays a game record (GameRecordLine.h) again on this object's EightBallGame: each action in the frame
// whose game time it names, after the frame's other updates, as a scenario step would have run it; so a
// replay at the recording's frame rate and time scale (`run()`) gives the same physics, step for step. After
// each shot the call is checked against the recorded one: "EightBall replay: shot N as recorded", or a
// warning naming both calls. With `quitAtEnd` the run ends in the frame the recording ended in (or, for a
// record without its end, once every action is done and its shot judged). Main thread only.
class GameReplay : public Engine::Behaviour {
public:
    std::string path;
    bool quitAtEnd = false;

    // Reads `path`; OnStart does it when nobody did before. Throws Engine::FormatError naming "PATH:LINE"
    // and the field for a line that is not a record's, and Engine::ArgumentError when the file cannot be
    // read.
    void Load();
    // Plays `file` (already read) in place of `path`.
    void Use(GameRecordFile file);
    void OnStart() override;
    void OnUpdate() override;
    static void Describe(Engine::TypeBuilder<GameReplay>& t);

    // How the record says the game was run (its first line); defaults when it says nothing.
    const RecordedRun& run() const;
    size_t diverged() const { return _diverged; }

private:
    void Do(const GameAction& action);
    bool AtTheEnd(double now) const;

    std::optional<GameRecordFile> _record;
    size_t _next = 0;
    size_t _judged = 0;
    size_t _diverged = 0;
    bool _ended = false;
};

} // namespace Lumora
