/*
 * Forwards every call to the time state or the clock of the runtime that Runtime::Get() returns;
 * nothing is stored here, so a change of runtime changes the answers.
 */
#include "engine/core/Time.h"

#include "engine/core/Runtime.h"

namespace Engine {

double Time::time() {
    return Runtime::Get().time().time;
}
float Time::deltaTime() {
    auto& t = Runtime::Get().time();
    // Inside a physics step this yields the fixed delta, so the same movement code works in both
    // kinds of update.
    return t.inPhysicsStep ? t.fixedDeltaTime : t.deltaTime;
}
float Time::unscaledDeltaTime() {
    return Runtime::Get().time().unscaledDeltaTime;
}
float Time::fixedDeltaTime() {
    return Runtime::Get().time().fixedDeltaTime;
}
void Time::SetFixedDeltaTime(float seconds) {
    ENGINE_ASSERT(seconds > 0, "the fixed delta must be positive");
    Runtime::Get().time().fixedDeltaTime = seconds;
}
float Time::timeScale() {
    return Runtime::Get().time().timeScale;
}
void Time::SetTimeScale(float scale) {
    // Zero is accepted here, unlike for the fixed delta above.
    if (scale < 0)
        throw ArgumentOutOfRangeError("Time scale must be 0 or more");
    Runtime::Get().time().timeScale = scale;
}
double Time::realtimeSinceStartup() {
    return Runtime::Get().clock().Now();
}
double Time::unscaledTime() {
    return Runtime::Get().time().unscaledTime;
}
uint64_t Time::frameCount() {
    return Runtime::Get().time().frameCount;
}

} // namespace Engine
