#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

#include <fstream>
#include <string>

namespace Lumora {

// Writes the game at this object's EightBallGame to `path` as JSON lines, each written and flushed as it
// happens: every action the game accepted (GameAction) and, after each shot, its outcome
//   {"shot": 3, "events": ["first contact Ball12", "pot Ball12 East"], "call": "shot 3, Player 2: legal,
//   ..."}
// GameReplay plays such a file again. Main thread only.
class GameRecord : public Engine::Behaviour {
public:
    std::string path;

    // Throws Engine::ArgumentError naming the path when the file cannot be written.
    void OnStart() override;
    static void Describe(Engine::TypeBuilder<GameRecord>& t);

private:
    void Write(const std::string& line);
    std::ofstream _out;
};

} // namespace Lumora
