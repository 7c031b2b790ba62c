// The simulator's LED ring against the game's own ring mirror: a developer without hardware trusts the two
// to show the same thing.
#include "LedRingModel.h"

#include "device_components/ComponentFixture.h"
#include "device_components/LedRing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace NubixSim {
namespace {

using Engine::Color;
using Nubix::Example::LedRing;

constexpr double FrameSeconds = 0.01;
// The mirror steps once per frame: its routines take their first step inside the start call, a frame ahead
// of the model's exact times, and a turn can cost it a frame (the clamp drops the overshoot; a value set
// beyond an end is held there a frame). Three frames of the fastest change below is the slack, so no
// sequence runs on for more than a few turns; what it hides is far smaller than any difference in
// behaviour.
constexpr double IntensitySlack = 3.0; // protocol units; no sequence changes faster than 100 per second
constexpr double AngleSlack = 5.4;     // degrees; no rotation turns faster than 180 degrees per second

struct Step {
    double at; // seconds from the start of the sequence
    std::function<void(LedRing&)> act;
};
struct Sequence {
    const char* name;
    std::vector<Step> steps;
    double until;
};

class RingMirrorAgreement : public ComponentTest::ComponentFixture {
protected:
    // Hands what the game sent since the last call to the model, as the device would receive it at `now`.
    void Forward(LedRingModel& model, double now) {
        constexpr std::string_view prefix = "action/led_ring/";
        for (const std::string& message : Sent()) {
            ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
            const auto space = message.find(' ');
            const std::string action = message.substr(prefix.size(), space - prefix.size());
            ASSERT_EQ(model.Apply(action, message.substr(space + 1), now), "") << message;
        }
    }

    // Where the two disagree at `now`, or nothing.
    static std::string Disagreement(LedRing& ring, LedRingModel& model, double now) {
        const Nubix::Example::ColorRingBase& mirror = *ring.GetColorRing();
        const double shown = mirror.GetIntensity() * 100.0;
        const double modelled = model.IntensityAt(now);
        if (std::abs(shown - modelled) > IntensitySlack)
            return "intensity: mirror " + std::to_string(shown) + ", model " + std::to_string(modelled);
        const double angle = mirror.GetRotation();
        const double modelAngle = model.RotatingAngleAt(now);
        if (std::abs(angle - modelAngle) > AngleSlack)
            return "rotation: mirror " + std::to_string(angle) + ", model " + std::to_string(modelAngle);
        for (int i = 0; i < model.Leds(); ++i) {
            const Color c = mirror.GetColor(i);
            const Rgb mirrored{static_cast<int>(std::lround(c.r * 255)),
                               static_cast<int>(std::lround(c.g * 255)),
                               static_cast<int>(std::lround(c.b * 255))};
            const Rgb& m = model.Colors()[static_cast<std::size_t>(i)];
            if (!(mirrored == m))
                return "colour of LED " + std::to_string(i) + ": mirror " + std::to_string(mirrored.r) + "/" +
                       std::to_string(mirrored.g) + "/" + std::to_string(mirrored.b) + ", model " +
                       std::to_string(m.r) + "/" + std::to_string(m.g) + "/" + std::to_string(m.b);
        }
        return "";
    }

    // Runs the steps between frames at their times and compares after every frame (what a frame shows),
    // up to the first disagreement.
    void Check(const Sequence& sequence, int n) {
        SCOPED_TRACE(sequence.name);
        Nubix::Device& device =
            LoadDevice("Ring" + std::to_string(n), ComponentTest::Json::array({LedRingComponent()}));
        LedRingModel model(LedRing::DefaultNumLeds);
        Link(device);      // its frames are as long as ours, so a first routine step sees one of ours
        Forward(model, 0); // the colour and intensity a link re-sends
        LedRing& ring = *device.GetComponent<LedRing>();
        std::size_t next = 0;
        for (int frame = 0;; ++frame) {
            const double now = frame * FrameSeconds;
            for (; next < sequence.steps.size() && sequence.steps[next].at <= now + 1e-9; ++next) {
                sequence.steps[next].act(ring);
                Forward(model, now);
            }
            if (HasFatalFailure() || now > sequence.until)
                return;
            Frame(FrameSeconds);
            const double shown = (frame + 1) * FrameSeconds;
            if (std::string what = Disagreement(ring, model, shown); !what.empty()) {
                ADD_FAILURE() << "at " << shown << " s, " << what;
                return;
            }
        }
    }
};

// The mirror stops whichever routine runs at any start or stop, while the model keeps rotation apart from
// fades and pulses and stops only what the stop names; the sequences keep to where the two mean the same.
TEST_F(RingMirrorAgreement, SameCommandsShowTheSameRing) {
    const Color red = Color::red(), blue = Color::blue(), green = Color::green(), white = Color::white();
    auto fade = [](Color c, float from, float to, float s) {
        return [=](LedRing& r) { r.StartFading(c, from, to, s); };
    };
    auto pulse = [](Color c, float first, float second, float s) {
        return [=](LedRing& r) { r.StartPulsing(c, first, second, s); };
    };
    auto intensity = [](float v) { return [=](LedRing& r) { r.SetIntensity(v); }; };
    auto rotate = [](float s) { return [=](LedRing& r) { r.StartRotating(s); }; };
    auto stopFade = [](LedRing& r) { r.StopFading(); };
    auto stopPulse = [](LedRing& r) { r.StopPulsing(); };
    auto stopRotation = [](LedRing& r) { r.StopRotating(); };

    const std::vector<Sequence> sequences = {
        {"a fade runs to its end and stays", {{0, fade(red, 0.2f, 0.8f, 1.5f)}}, 2},
        {"an intensity set after a fade stays", {{0, fade(red, 1, 0.4f, 0.5f)}, {1, intensity(0.7f)}}, 1.5},
        {"a fade carries on upwards from a set intensity",
         {{0, fade(red, 0, 1, 2)}, {1, intensity(0.2f)}},
         3},
        {"a fade carries on downwards from a set intensity",
         {{0, fade(white, 1, 0, 2)}, {1, intensity(0.9f)}},
         3},
        {"an intensity beyond a fade's end ends it at the end",
         {{0, fade(blue, 0.2f, 0.6f, 2)}, {0.5, intensity(0.9f)}},
         2.5},
        {"an intensity before a fade's start ends it at the start",
         {{0, fade(green, 0.4f, 0.8f, 2)}, {1, intensity(0.1f)}},
         2.5},
        {"a stop after a set keeps what runs from it",
         {{0, fade(red, 0, 1, 4)}, {1, intensity(0.8f)}, {1.5, stopFade}},
         2},
        {"a pulse carries on rising from a set intensity",
         {{0, pulse(blue, 0.2f, 1, 2)}, {0.5, intensity(0.5f)}},
         3},
        {"a pulse carries on falling from a set intensity",
         {{0, pulse(blue, 0.2f, 1, 2)}, {1.5, intensity(0.9f)}},
         3.5},
        {"a pulse from high to low carries on from a set intensity",
         {{0, pulse(red, 1, 0.2f, 2)}, {0.7, intensity(0.5f)}},
         3},
        {"a pulse turns at a set intensity beyond either end",
         {{0, pulse(white, 0.2f, 0.6f, 1)}, {0.2, intensity(1)}, {0.9, intensity(0)}},
         1.5},
        {"a stop after a set keeps what the pulse shows",
         {{0, pulse(green, 0, 1, 2)}, {0.3, intensity(0.9f)}, {0.6, stopPulse}},
         1},
        {"a pocket going dark keeps its pulse, in the new colour, from the new intensity",
         {{0, pulse(green, 0.3f, 1, 10)},
          {2, [](LedRing& r) { r.SetColorAndIntensity(Color::grey(), 0.5f); }}},
         4},
        {"a fade of no time shows its end, and a set after it stays",
         {{0, pulse(blue, 0.2f, 1, 2)}, {0.6, fade(white, 1, 0.3f, 0)}, {1, intensity(0.6f)}},
         1.5},
        {"a fade of negative time shows its end", {{0, fade(red, 0.9f, 0.2f, -1)}}, 0.5},
        {"a fade between equal intensities ends at once",
         {{0, fade(red, 0.5f, 0.5f, 1)}, {0.3, intensity(0.7f)}},
         1},
        {"a pulse of no length holds its first intensity, or one set within its range",
         {{0, pulse(blue, 0.2f, 1, 2)},
          {0.5, pulse(red, 0.4f, 1, 0)},
          {1, intensity(0.7f)},
          {1.5, intensity(0.1f)}},
         2},
        {"a pulse of negative length holds its first intensity", {{0, pulse(green, 0.6f, 0.2f, -0.5f)}}, 1},
        {"a rotation runs, stops where it is and starts again from no shift",
         {{0, [](LedRing& r) { r.SetColor(0, Color::red()); }},
          {0, rotate(2.5f)},
          {1, stopRotation},
          {1.5, rotate(2)}},
         2.5},
        {"a rotation of no time holds the pattern unshifted",
         {{0, [](LedRing& r) { r.SetColor(3, Color::blue()); }}, {0, rotate(2.5f)}, {1, rotate(0)}},
         2},
        {"a rotation of negative time holds it too, and stopping it keeps it so",
         {{0, rotate(2.5f)}, {0.5, rotate(-1)}, {1, stopRotation}},
         1.5},
    };
    int n = 0;
    for (const Sequence& sequence : sequences)
        Check(sequence, n++);
}

} // namespace
} // namespace NubixSim
