#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/interaction/HapticImpulse.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>

namespace Engine {

// A tracked hand controller: its select input and its vibration motor. Interactors on its object or below
// read the select input. Vibrations are not played anywhere on a desktop; each one is recorded (the last
// MaxRecorded) and raised on hapticImpulseSent, so tests and the viewer can show them.
class ActionBasedController : public Behaviour {
public:
    static constexpr std::size_t MaxRecorded = 64;

    bool selectPressed() const { return _selectPressed; }
    void SetSelectPressed(bool pressed) { _selectPressed = pressed; }
    // By-name forms for scenarios and the viewer.
    void PressSelect() { SetSelectPressed(true); }
    void ReleaseSelect() { SetSelectPressed(false); }

    // Amplitude is clamped to 0..1 and a negative or non-finite duration counts as 0. A later impulse
    // replaces one still running. Returns false, recording nothing, while the controller is not active and
    // enabled.
    bool SendHapticImpulse(float amplitude, float duration);

    const std::deque<HapticImpulse>& hapticImpulses() const { return _impulses; }
    // Every impulse sent since creation, also those no longer recorded.
    uint64_t hapticImpulseCount() const { return _impulseCount; }
    // The impulse vibrating at unscaled time `now`, if any.
    std::optional<HapticImpulse> ActiveImpulse(double now) const;

    // Runtime listeners; raised after the impulse is recorded.
    EventHook<const HapticImpulse&> hapticImpulseSent;

    static void Describe(TypeBuilder<ActionBasedController>& t);

private:
    bool _selectPressed = false;
    std::deque<HapticImpulse> _impulses;
    uint64_t _impulseCount = 0;
};

} // namespace Engine
