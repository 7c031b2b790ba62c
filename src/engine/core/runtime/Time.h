#pragma once

#include <cstdint>

namespace Engine {

// The clock values of one runtime. Seconds throughout.
struct TimeState {
    double time = 0;             // scaled game time since start
    double unscaledTime = 0;     // real frame time since start, unscaled, with the same frame clamping
    double realtime = 0;         // real time since the runtime started (not clamped, not scaled)
    float deltaTime = 0;         // scaled delta of the current frame
    float unscaledDeltaTime = 0; // unscaled delta of the current frame
    float fixedDeltaTime = 0.02f;
    float maximumDeltaTime = 1.0f / 3.0f;
    float timeScale = 1;
    // The most fixed steps one frame runs: a frame advances game time by at most this many fixed deltas
    // (5 s by default), so a time scale beyond what the machine can step slows the game instead of piling
    // up steps without end.
    int maximumStepsPerFrame = 250;
    uint64_t frameCount = 0;
    bool inPhysicsStep = false;
    double fixedTime = 0;
};

// The active runtime's clock (see Runtime), for behaviour code: inside a frame, a scene load or a
// lifecycle call. Asserts elsewhere; code between frames reads runtime.time().
class Time {
public:
    static double time();
    // Inside OnPhysicsStep and physics callbacks this is the fixed delta, as behaviours expect.
    static float deltaTime();
    static float unscaledDeltaTime();
    static float fixedDeltaTime();
    static void SetFixedDeltaTime(float seconds);
    // The largest time scale (0 stops game time): far past what a frame's bound of game time lets through.
    static constexpr float MaximumTimeScale = 100000;

    static float timeScale();
    // Throws ArgumentOutOfRangeError outside 0..MaximumTimeScale (and for NaN).
    static void SetTimeScale(float scale);
    static double realtimeSinceStartup();
    static double unscaledTime();
    static uint64_t frameCount();
};

} // namespace Engine
