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
    static float timeScale();
    static void SetTimeScale(float scale);
    static double realtimeSinceStartup();
    static double unscaledTime();
    static uint64_t frameCount();
};

} // namespace Engine
