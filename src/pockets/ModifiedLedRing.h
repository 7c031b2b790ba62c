#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

#include <cstdint>

namespace Nubix::Example {
class LedRing;
}

namespace Lumora {

// Stands in front of the LedRing on the same object and remembers which kinds of change went through it
// (colour, intensity, rotation; fade, pulse, rotate), so that ResetModifications undoes only those and a
// return to rest sends only the commands it needs. Every call is passed on unchanged; the LedRing decides
// what reaches the device. Changes the LedRing makes on its own (re-sending its state on link) are not
// seen here. Main thread only.
class ModifiedLedRing : public Engine::Behaviour {
public:
    void SetColor(Engine::Color color, bool forceUpdate = false);
    // One LED: counts as a colour change whatever the colour.
    void SetColor(int32_t led, Engine::Color color, bool forceUpdate = false);
    void SetIntensity(float intensity, bool forceUpdate = false);
    void SetColorAndIntensity(Engine::Color color, float intensity, bool forceUpdate = false);
    void StartFading(Engine::Color color, float fromIntensity, float toIntensity, float duration);
    void StopFading();
    void StartPulsing(Engine::Color color, float fromIntensity, float toIntensity, float pulseLength);
    void StopPulsing();
    void SetRotation(int32_t rotation, bool forceUpdate = false);
    void StartRotating(float rotationTime);
    void StopRotating();

    // Stops the animations that were started, then restores colour and intensity together (if either
    // changed) and rotation 0 (if it changed). Leaves the flags as they are: a second reset repeats the
    // calls.
    void ResetModifications();

    int32_t GetNumLeds() const;

    // Read-only views of the flags, for inspection and tests; only the operations above change them.
    bool HasColor() const { return _hasColor; }
    bool HasIntensity() const { return _hasIntensity; }
    bool HasRotation() const { return _hasRotation; }
    bool IsFading() const { return _isFading; }
    bool IsPulsing() const { return _isPulsing; }
    bool IsRotating() const { return _isRotating; }

    void OnCreate() override;

    static void Describe(Engine::TypeBuilder<ModifiedLedRing>& t);

private:
    // The LedRing found on creation; throws the missing-component error when there is none.
    Nubix::Example::LedRing& Ring() const;
    bool DiffersFromDefault(Engine::Color color) const;
    bool DiffersFromDefault(float intensity) const;

    Engine::Ref<Nubix::Example::LedRing> _ledRing;
    bool _hasColor = false;
    bool _hasIntensity = false;
    bool _hasRotation = false;
    bool _isFading = false;
    bool _isPulsing = false;
    bool _isRotating = false;

    Engine::Color _defaultColor{0, 0, 0, 1};
    float _defaultIntensity = 0;
    float _intensityTolerance = 0.01f;
    int32_t _defaultRotation = 0;
};

} // namespace Lumora
