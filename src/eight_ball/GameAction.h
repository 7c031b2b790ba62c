#pragma once

#include "engine/math/Vector3.h"
#include "pockets/PocketEnum.h"

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace Lumora {

// One thing a player did at the table, at the game time (seconds) of the frame it was done in: what a game
// record holds and a replay does again. One JSON object per line:
//   {"time": 12.0, "method": "ShootAt", "ball": 13, "pocket": "NorthWest", "speed": 2}
//   {"time": 1.0, "method": "Shoot", "direction": [0.02, 0, 1], "speed": 7}
//   {"time": 105.5, "method": "PlaceCueBall", "position": [0.393, 0, 0.939]}
//   {"time": 105.5, "method": "CallPocket", "pocket": "East"}
struct GameAction {
    enum class Kind { Shoot, ShootAt, CallPocket, PlaceCueBall };
    double time = 0;
    Kind kind = Kind::Shoot;
    Engine::Vector3 vector; // Shoot: the direction; PlaceCueBall: the position
    float speed = 0;
    int ball = 0;
    PocketEnum pocket = PocketEnum::SouthWest;

    static GameAction Shot(Engine::Vector3 direction, float speed);
    static GameAction AimedShot(int ball, PocketEnum pocket, float speed);
    static GameAction Call(PocketEnum pocket);
    static GameAction Placement(Engine::Vector3 position);

    nlohmann::json ToJson() const;
    // Throws Engine::FormatError naming `where` (as "FILE:LINE") and the field for anything that is not an
    // action.
    static GameAction FromJson(const nlohmann::json& line, const std::string& where);
    bool operator==(const GameAction&) const = default;
};

} // namespace Lumora
