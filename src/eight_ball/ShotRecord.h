#pragma once

#include "engine/math/Vector3.h"
#include "pockets/PocketEnum.h"

#include <string>
#include <vector>

namespace Lumora {

// One thing that happened during a shot. `ball` is the ball's number (0 the cue ball, 1..15 object balls);
// `pocket` is meaningful for Pot and CueBallPocketed only.
struct ShotEvent {
    enum class Kind {
        FirstContact,    // the cue ball's first contact: `ball` is the object ball it met
        Cushion,         // `ball` met a cushion
        Pot,             // object ball `ball` dropped into `pocket`
        OffTable,        // `ball` left the table without a pocket
        CueBallPocketed, // the cue ball dropped into `pocket`
    };
    Kind kind;
    int ball = 0;
    PocketEnum pocket = PocketEnum::SouthWest;

    static ShotEvent FirstContact(int objectBall) { return {Kind::FirstContact, objectBall}; }
    static ShotEvent Cushion(int anyBall) { return {Kind::Cushion, anyBall}; }
    static ShotEvent Pot(int objectBall, PocketEnum pocket) { return {Kind::Pot, objectBall, pocket}; }
    static ShotEvent OffTable(int anyBall) { return {Kind::OffTable, anyBall}; }
    static ShotEvent CueBallPocketed(PocketEnum pocket) { return {Kind::CueBallPocketed, 0, pocket}; }

    bool operator==(const ShotEvent&) const = default;
    // "first contact Ball03", "cushion BallCue", "pot Ball03 SouthWest", "off table Ball09",
    // "cue ball pocketed East".
    std::string ToString() const;
};

// Where a ball came to rest (or was last seen, for a ball that left the table).
struct BallPosition {
    int ball = 0;
    Engine::Vector3 position;
    bool operator==(const BallPosition&) const = default;
};

// Everything the referee needs to know about one shot: the strike, what happened in the order it happened,
// and where the balls ended. Positions in world metres, speed in m/s, direction horizontal and of length 1.
struct ShotRecord {
    Engine::Vector3 cueBallPosition;
    Engine::Vector3 direction{0, 0, 1};
    float speed = 0;
    std::vector<ShotEvent> events;
    // The balls still on the table, by number.
    std::vector<BallPosition> endPositions;

    bool operator==(const ShotRecord&) const = default;
};

// Ball names as the scene has them: "BallCue", "Ball01".."Ball15".
std::string BallName(int ball);

} // namespace Lumora
