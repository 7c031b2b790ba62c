/*
 * Keeps a short history of vibration requests in place of a real motor. SendHapticImpulse limits
 * the request, stamps it with unscaled time, stores it and then tells listeners; ActiveImpulse
 * later reads the newest entry to answer what is vibrating.
 */
#include "engine/xr/interaction/ActionBasedController.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"

#include <algorithm>
#include <cmath>

namespace Engine {

void ActionBasedController::Describe(TypeBuilder<ActionBasedController>& t) {
    t.Name("Engine.ActionBasedController");
    t.Method("PressSelect", &ActionBasedController::PressSelect);
    t.Method("ReleaseSelect", &ActionBasedController::ReleaseSelect);
    t.Method("SendHapticImpulse", &ActionBasedController::SendHapticImpulse);
}

bool ActionBasedController::SendHapticImpulse(float amplitude, float duration) {
    if (!isActiveAndEnabled())
        return false;
    HapticImpulse impulse;
    // NaN fails every comparison, so it lands on 0 here.
    impulse.amplitude = amplitude > 0 ? std::min(amplitude, 1.0f) : 0.0f;
    impulse.duration = std::isfinite(duration) && duration > 0 ? duration : 0.0f;
    impulse.startTime = runtime().time().unscaledTime;
    _impulses.push_back(impulse);
    if (_impulses.size() > MaxRecorded)
        _impulses.pop_front();
    ++_impulseCount;
    hapticImpulseSent.Invoke(impulse);
    return true;
}

std::optional<HapticImpulse> ActionBasedController::ActiveImpulse(double now) const {
    if (_impulses.empty())
        return std::nullopt;
    const HapticImpulse& last = _impulses.back();
    // The end is exclusive: an impulse sent at 2.0 for 0.5 s is active at 2.49 but not at 2.5, and
    // one of duration 0 is never active.
    if (now < last.startTime || now >= last.startTime + last.duration)
        return std::nullopt;
    return last;
}

} // namespace Engine
