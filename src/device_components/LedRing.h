#pragma once

#include "device_components/ColorRingBase.h"
#include "device_link/DeviceComponent.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/Routine.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Nubix::Example {

// The "led_ring" component: a ring of RGB LEDs on a physical device. Keeps the ring's state on this side
// (one colour for the whole ring, a brightness, a rotation), sends every change as an action, and shows the
// same state on its ring mirror. Fades, pulses and rotations run on the device from one command; meanwhile a
// local routine animates the mirror in step. Main thread only.
class LedRing : public DeviceComponent {
public:
    static constexpr int32_t DefaultNumLeds = 24;

    std::string GetComponentType() const override { return "led_ring"; }
    int32_t NumLeds() const { return _numLeds; }

    // The device linked: the colour and the intensity go out again, forced (not the rotation, nor an
    // animation).
    void OnConnect();

    // The whole ring in one colour. Sends only while the device is linked, and stays silent otherwise.
    void SetColor(Engine::Color color, bool forceUpdate = false);
    // One LED, by index from 0. Sends only while the device is linked; the index is not checked here.
    void SetColor(int32_t led, Engine::Color color, bool forceUpdate = false);
    // Sends through the device's guards: unlinked, it logs "Not linked".
    void SetIntensity(float intensity, bool forceUpdate = false);
    void SetColorAndIntensity(Engine::Color color, float intensity, bool forceUpdate = false);

    // Each start stops whatever local routine runs and starts its own; each stop stops whichever runs.
    void StartFading(Engine::Color color, float fromIntensity, float toIntensity, float duration);
    void StopFading();
    void StartPulsing(Engine::Color color, float fromIntensity, float toIntensity, float pulseLength);
    void StopPulsing();
    // Degrees; also turns the mirror's object clockwise (seen looking along +z).
    void SetRotation(int32_t rotation, bool forceUpdate = false);
    // Seconds per revolution.
    void StartRotating(float rotationTime);
    void StopRotating();

    // False after a per-LED colour, a rotation setting or an animation start, until the next whole-ring
    // colour.
    bool IsUniform() const { return _uniform; }
    ColorRingBase* GetColorRing() const { return colorRing.Get(); }

    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<LedRing>& t);

    Engine::Color uniformColor{0, 0, 0, 1};
    float intensity = 0.3f;
    int32_t rotation = 0;
    Engine::Ref<ColorRingBase> colorRing;

protected:
    void OnCreate() override;
    void SetNumLeds(int32_t numLeds) { _numLeds = numLeds; }

private:
    // The mirror; throws the configuration error when there is none.
    ColorRingBase& Mirror() const;
    bool DeviceLinked() const;
    static std::string ColorText(Engine::Color color);

    Engine::Routine FadeRoutine(Engine::Color color, float fromIntensity, float toIntensity, float duration);
    Engine::Routine PulseRoutine(Engine::Color color, float fromIntensity, float toIntensity,
                                 float pulseLength);
    Engine::Routine RotationRoutine(float rotationTime);

    bool _uniform = true;
    int32_t _numLeds = DefaultNumLeds;
};

} // namespace Nubix::Example
