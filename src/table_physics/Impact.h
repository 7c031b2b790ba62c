#pragma once

#include "engine/math/Vector3.h"

#include <cstddef>
#include <functional>
#include <string>

// One cushion rebound of TriggerRailBounce, all in world space: contact point, ball position, incoming and
// outgoing horizontal velocity, the velocity change given, the rebound normal and the game time.
//
// Equality compares every component exactly (not with Vector3's tolerance), so that equal records always
// hash alike.
struct Impact {
    Engine::Vector3 Point;
    Engine::Vector3 BallPosition;
    Engine::Vector3 V0;
    Engine::Vector3 V;
    Engine::Vector3 I;
    Engine::Vector3 N;
    float StartTime = 0;

    // "Impact { Point = (0.00, 0.00, 0.00), BallPosition = ..., N = ..., StartTime = 1.5 }"
    std::string ToString() const;
    size_t Hash() const;

    friend bool operator==(const Impact& a, const Impact& b);
};

template <> struct std::hash<Impact> {
    size_t operator()(const Impact& impact) const { return impact.Hash(); }
};
