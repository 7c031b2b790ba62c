#pragma once

#include "eight_ball/GameAction.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <string>
#include <vector>

namespace Lumora {

// Plays a game record (GameRecord's JSON lines) again on this object's EightBallGame: each action in the
// frame whose game time it names, after the frame's other updates, as a scenario step would have run it; so
// a replay at the recording's frame rate and time scale gives the same physics, step for step. After each
// shot the call is checked against the recorded one: "EightBall replay: shot N as recorded", or a warning
// naming both calls. Main thread only.
class GameReplay : public Engine::Behaviour {
public:
    std::string path;

    // Throws Engine::FormatError naming "PATH:LINE" and the field for a line that is neither an action nor an
    // outcome, and Engine::ArgumentError when the file cannot be read.
    void OnStart() override;
    void OnUpdate() override;
    static void Describe(Engine::TypeBuilder<GameReplay>& t);

    size_t diverged() const { return _diverged; }

private:
    std::vector<GameAction> _actions;
    std::vector<std::string> _calls;
    size_t _next = 0;
    size_t _judged = 0;
    size_t _diverged = 0;
};

} // namespace Lumora
