#pragma once

#include "device_components/LedRing.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Color.h"

#include <array>
#include <cstdint>
#include <string_view>

namespace Nubix::Example::Test {

// A panel for trying out the LED ring on its own object by hand: the fields hold the values, the actions
// (panel buttons) send them. The viewer shows the fields under Groups' headings and one button per entry of
// Buttons; every action is a registered no-argument method, so a scenario or the viewer calls it by name.
// Main thread only.
class LedRingTest : public Engine::Behaviour {
public:
    void SetLedColor();
    void StartFading();
    void StopFading();
    void StartPulsing();
    void StopPulsing();
    void StartRotating();
    void StopRotating();

    struct Group {
        std::string_view heading;
        std::array<std::string_view, 4> fields; // empty names pad
    };
    static constexpr std::array<Group, 4> Groups{{
        {"Single led", {"ledColor", "ledNumber"}},
        {"Fade", {"fadeColor", "fadeFromIntensity", "fadeToIntensity", "fadeDuration"}},
        {"Pulse", {"pulseColor", "pulseFromIntensity", "pulseToIntensity", "pulseLength"}},
        {"Rotation", {"rotationTime"}},
    }};
    static constexpr std::array<std::string_view, 7> Buttons{"SetLedColor",  "StartFading", "StopFading",
                                                             "StartPulsing", "StopPulsing", "StartRotating",
                                                             "StopRotating"};

    LedRing* GetLedRing() const { return ledRing.Get(); }

    void OnCreate() override;
    void OnSettingChanged(std::string_view field) override;

    static void Describe(Engine::TypeBuilder<LedRingTest>& t);

    Engine::Color ledColor{0, 0, 0, 0};
    int32_t ledNumber = 0;
    Engine::Color fadeColor{0, 0, 0, 0};
    float fadeFromIntensity = 0;
    float fadeToIntensity = 1;
    float fadeDuration = 1;
    Engine::Color pulseColor{0, 0, 0, 0};
    float pulseFromIntensity = 0;
    float pulseToIntensity = 1;
    float pulseLength = 1;
    float rotationTime = 1;

private:
    // The LedRing on this object, looked up again; logs a warning and returns null without one.
    LedRing* Ring(std::string_view action);

    Engine::Ref<LedRing> ledRing;
};

} // namespace Nubix::Example::Test
