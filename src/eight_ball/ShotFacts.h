#pragma once

#include "eight_ball/ShotRecord.h"

#include <optional>
#include <vector>

namespace Lumora {

// What the rules ask of a shot record, read once. Internal to the referee.
struct ShotFacts {
    std::optional<int> firstContact;
    bool cueBallPocketed = false;
    bool cueBallOffTable = false;
    bool cushionAfterContact = false;
    int objectBallsAtCushion = 0; // distinct object balls that met a cushion, at any time
    std::vector<int> potted;      // object balls
    std::optional<PocketEnum> eightPocket;
    std::vector<int> offTable; // object balls

    static ShotFacts Of(const ShotRecord& shot);
};

} // namespace Lumora
