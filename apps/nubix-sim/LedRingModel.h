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
// ring does when the system changes only the colour. The animations follow the game's own ring mirror,
// so that a developer without hardware sees what the game shows: an intensity set while one runs is
// where it carries on from, and times of 0 ms or less are taken, not refused.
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
    // A fade of no time gives its end at once, a pulse of no length its first intensity, a revolution of
    // no time no angle.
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
        double first = 0, second = 0, ms = 0; // as sent
        // When the animation would have started to be where it is now: an intensity set while it runs
        // moves this rather than the values sent.
        double start = 0;
        double held = 0; // what a pulse of no length shows
    };
    struct Rotation {
        double ms = 0, start = 0;
    };

    // The running animation carries on from `value`, set at `now`; a fade that cannot ends at the end the
    // value reached or passed.
    void CarryOn(double value, double now);
    // start_fading / start_pulse: the colour on every LED and the animation from `now`.
    void StartAnimation(bool pulse, std::string_view payload, double now, std::string& error);

    std::vector<Rgb> _colors;
    Rgb _wholeColor;
    double _intensity = 0;
    int _rotation = 0;
    double _stoppedAngle = 0;
    std::optional<Animation> _animation;
    std::optional<Rotation> _rotating;
};

} // namespace NubixSim
