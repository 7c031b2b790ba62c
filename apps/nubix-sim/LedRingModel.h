#pragma once

#include "Component.h"

#include <optional>
#include <vector>

namespace NubixSim {

struct Rgb {
    int r = 0, g = 0, b = 0; // as received: the system does not clamp, so neither do we until drawing
    bool operator==(const Rgb&) const = default;
};

// The "led_ring" component: a ring of RGB LEDs that runs the fades, pulses and rotations it is sent.
// Intensities are kept in the protocol's unit (0..100), times in ms. Colour, intensity animation
// (fade or pulse) and rotation are independent: a pulse keeps running under a new colour, as a real
// ring does when the system changes only the colour.
class LedRingModel : public Component {
public:
    explicit LedRingModel(int leds = 24);

    std::string Type() const override { return "led_ring"; }
    int Leds() const { return static_cast<int>(_colors.size()); }

    // Intensity (0..100, unclamped) at time `now`; a fade that has run its course settles on its end value.
    double IntensityAt(double now);
    // The angle the running (or last stopped) rotation has turned the pattern by, in degrees.
    double RotatingAngleAt(double now) const;
    // How many display positions the pattern is moved by: the fixed rotation plus the running one.
    int ShiftAt(double now) const;
    // The drawn colours by display position: scaled by the intensity, clamped to 0..255.
    std::vector<Rgb> DisplayAt(double now);
    // The colours by logical LED index, unscaled.
    const std::vector<Rgb>& Colors() const { return _colors; }
    std::string AnimationAt(double now); // "fade", "pulse" or "none"
    bool Rotating() const { return _rotating.has_value(); }

    // The arithmetic, pure, for the models and their tests. Elapsed times in seconds.
    static double FadeIntensity(double from, double to, double durationMs, double elapsed);
    static double PulseIntensity(double first, double second, double lengthMs, double elapsed);
    static double RotationAngle(double revolutionMs, double elapsed);
    // Positions moved for an angle: one per whole step of 360/leds degrees (integer division).
    static int RotationShift(int leds, double angle);

protected:
    std::vector<std::string> Actions() const override;
    std::vector<std::string> Variables() const override;
    std::string OnAction(const std::string& action, std::string_view payload, double now) override;
    std::string OnGet(const std::string& variable, double now) override;
    void OnReset(double now) override;
    void Describe(nlohmann::ordered_json& state, double now) override;

private:
    struct Animation {
        bool pulse = false;
        Rgb color;
        double first = 0, second = 0, ms = 0, start = 0;
    };
    struct Rotation {
        double ms = 0, start = 0;
    };

    std::vector<Rgb> _colors;
    Rgb _wholeColor;
    double _intensity = 0;
    int _rotation = 0;
    double _stoppedAngle = 0;
    std::optional<Animation> _animation;
    std::optional<Rotation> _rotating;
};

} // namespace NubixSim
