/*
 * Forwards the static calls to the clock state of the active runtime, looked up anew on each call
 * under the caller's name. Nothing is cached here, and the setters check their argument before
 * that lookup.
 */
#include "engine/core/runtime/Time.h"

#include "engine/core/runtime/Runtime.h"

#include <fmt/format.h>

namespace Engine {

double Time::time() {
    return Runtime::Get("Time::time()").time().time;
}
float Time::deltaTime() {
    auto& t = Runtime::Get("Time::deltaTime()").time();
    // One call serves both kinds of step: with the defaults it gives 0.02 inside a physics step
    // and the frame's scaled delta elsewhere.
    return t.inPhysicsStep ? t.fixedDeltaTime : t.deltaTime;
}
float Time::unscaledDeltaTime() {
    return Runtime::Get("Time::unscaledDeltaTime()").time().unscaledDeltaTime;
}
float Time::fixedDeltaTime() {
    return Runtime::Get("Time::fixedDeltaTime()").time().fixedDeltaTime;
}
void Time::SetFixedDeltaTime(float seconds) {
    ENGINE_ASSERT(seconds > 0, "the fixed delta must be positive");
    Runtime::Get("Time::SetFixedDeltaTime()").time().fixedDeltaTime = seconds;
}
float Time::timeScale() {
    return Runtime::Get("Time::timeScale()").time().timeScale;
}
void Time::SetTimeScale(float scale) {
    // Written as a negated range because NaN fails every comparison and would slip through scale <
    // 0 || scale > MaximumTimeScale.
    if (!(scale >= 0 && scale <= MaximumTimeScale))
        throw ArgumentOutOfRangeError(fmt::format("Time scale must be a number from 0 to {0}, not {1}",
                                                  MaximumTimeScale, scale));
    Runtime::Get("Time::SetTimeScale()").time().timeScale = scale;
}
double Time::realtimeSinceStartup() {
    return Runtime::Get("Time::realtimeSinceStartup()").clock().Now();
}
double Time::unscaledTime() {
    return Runtime::Get("Time::unscaledTime()").time().unscaledTime;
}
uint64_t Time::frameCount() {
    return Runtime::Get("Time::frameCount()").time().frameCount;
}

} // namespace Engine
