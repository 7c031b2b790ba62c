/*
 * Checks the timing arithmetic of the LED ring and then the ring as a whole. The first tests call
 * the static formulas for fade, pulse and rotation directly. The others send actions as text
 * through Apply and read back the intensity, the animation or the drawn colours for a chosen
 * moment. Time is passed in as seconds, so nothing waits, while durations in the payloads are in
 * milliseconds. Apply returns an empty string when it accepts an action.
 */
#include "LedRingModel.h"

#include <gtest/gtest.h>

#include <string>

namespace NubixSim {
namespace {

// The duration ms is in milliseconds, but the moment t is in seconds.
struct FadeCase {
    double from, to, ms, t, expected;
};

TEST(LedRingArithmetic, FadeIntensityAtTime) {
    for (const FadeCase& c :
         {FadeCase{20, 80, 1500, 0, 20}, FadeCase{20, 80, 1500, 0.75, 50}, FadeCase{20, 80, 1500, 1.5, 80},
          FadeCase{20, 80, 1500, 9, 80}, FadeCase{100, 0, 2000, 1, 50}, FadeCase{100, 0, 2000, 2.5, 0},
          FadeCase{40, 40, 1000, 0, 40}, FadeCase{0, 70, 0, 0, 70}}) {
        // From 20 to 80 in 1500 ms, 0.75 s is half way and gives 50; later times hold the end
        // value. A duration of 0 must give the end value at once, without dividing by it.
        EXPECT_DOUBLE_EQ(LedRingModel::FadeIntensity(c.from, c.to, c.ms, c.t), c.expected)
            << c.from << "->" << c.to << " over " << c.ms << " ms at " << c.t << " s";
    }
}

TEST(LedRingArithmetic, PulseGoesThereAndBackWithinItsBounds) {
    // 20 -> 100 -> 20 in 2 s: 80 per second either way.
    for (auto [t, expected] : std::initializer_list<std::pair<double, double>>{
             {0, 20}, {0.5, 60}, {1, 100}, {1.5, 60}, {2, 20}, {3, 100}, {4.25, 40}}) {
        EXPECT_NEAR(LedRingModel::PulseIntensity(20, 100, 2000, t), expected, 1e-9) << t;
        // Swapping the ends mirrors the curve, so the two values add up to 20 + 100 = 120.
        EXPECT_NEAR(LedRingModel::PulseIntensity(100, 20, 2000, t), 120 - expected, 1e-9) << t;
    }
    double low = 1e9, high = -1e9;
    for (double t = 0; t < 10; t += 0.001) {
        double i = LedRingModel::PulseIntensity(30, 100, 1000, t);
        low = std::min(low, i);
        high = std::max(high, i);
    }
    // The pulse covers 70 up and 70 down in one second, so samples 1 ms apart differ by 0.14 and
    // come within 0.2 of each end.
    EXPECT_NEAR(low, 30, 0.2);
    EXPECT_NEAR(high, 100, 0.2);
    EXPECT_GE(low, 30);
    EXPECT_LE(high, 100);
}

TEST(LedRingArithmetic, RotationStepsOneLedPerWholeStep) {
    EXPECT_DOUBLE_EQ(LedRingModel::RotationAngle(2500, 1), 144); // 2.5 s per turn
    struct {
        int leds;
        double angle;
        // The shift counts on past a full turn: 360 degrees on 24 LEDs is 24, not 0. Seven LEDs
        // step every 51 degrees, the whole part of 360 / 7.
        int shift;
    } cases[] = {{24, 14.9, 0}, {24, 15, 1}, {24, 144, 9}, {24, 360, 24},
                 {7, 50.9, 0},  {7, 51, 1},  {12, 720, 24}};
    for (const auto& c : cases) {
        EXPECT_EQ(LedRingModel::RotationShift(c.leds, c.angle), c.shift) << c.leds << " LEDs at " << c.angle;
    }
}

// A ring with one lit LED, to see where the pattern is drawn.
class LedRingModelTest : public testing::Test {
protected:
    void SetUp() override {
        Act("set_intensity", "100");
        Act("set_color_one_led", "0/255/0/0");
    }
    // A failed ASSERT here leaves only this helper; the test that called it goes on.
    void Act(const std::string& action, const std::string& payload) {
        ASSERT_EQ(ring.Apply(action, payload, now), "") << action << " " << payload;
    }
    // Returns the lowest index with any red in it, or -1 if there is none.
    int LitAt(double t) {
        auto display = ring.DisplayAt(t);
        for (std::size_t i = 0; i < display.size(); ++i) {
            if (display[i].r > 0) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    LedRingModel ring{24};
    // The time in seconds at which Act applies an action. Tests move it forward by hand.
    double now = 0;
};

TEST_F(LedRingModelTest, RotationMovesThePatternAndStopKeepsIt) {
    Act("start_rotating", "2500");
    EXPECT_EQ(LitAt(0), 0);
    // After 1 s of a 2.5 s turn the angle is 144 degrees; at 15 degrees for each LED that is 9
    // whole steps.
    EXPECT_EQ(LitAt(1), 9);
    now = 1;
    Act("stop_rotating", "0");
    EXPECT_EQ(LitAt(5), 9);
    now = 5;
    Act("start_rotating", "2500"); // starts again from the unrotated pattern
    EXPECT_EQ(LitAt(5), 0);
}

TEST_F(LedRingModelTest, FixedRotationAddsToTheRunningOne) {
    Act("set_rotation", "30");
    EXPECT_EQ(LitAt(0), 2);
    Act("start_rotating", "2500");
    // 30 fixed plus 144 running degrees make 174, which is 11 whole steps of 15.
    EXPECT_EQ(LitAt(1), 11);
}

TEST(LedRingModel, HugeRotationStillDrawsWhereTheAngleSays) {
    // One LED per degree; 2147483647 is 127 degrees past a whole number of turns.
    LedRingModel ring{360};
    for (auto [action, payload] :
         {std::pair{"set_intensity", "100"}, std::pair{"set_color_one_led", "0/255/0/0"},
          std::pair{"set_rotation", "2147483647"}, std::pair{"start_rotating", "1000"}}) {
        ASSERT_EQ(ring.Apply(action, payload, 0), "") << action;
    }
    auto display = ring.DisplayAt(0.5);
    // Half a turn adds 180 to the 127 degrees left over, giving LED 307.
    EXPECT_EQ(display[127 + 180].r, 255);
    ring.Apply("stop_rotating", "0", 0.5);
    EXPECT_EQ(ring.DisplayAt(9)[307].r, 255);
}

// The pulse runs from 0 to 100 and back in 2 s, so it changes by 100 per second. It stands at 50
// when the intensity is set to 30 at 0.5 s.
TEST_F(LedRingModelTest, PulseKeepsRunningUnderAColourChangeFromTheIntensitySet) {
    Act("start_pulse", "255/0/0/0/100/2000");
    now = 0.5;
    Act("set_color_all_leds", "0/0/200");
    Act("set_intensity", "30");
    Act("stop_fading", "0"); // not a fade: the pulse goes on
    EXPECT_EQ(ring.AnimationAt(now), "pulse");
    EXPECT_NEAR(ring.IntensityAt(1), 80, 1e-9); // rising on from 30 at 100 per second
    // 200 at 80 percent is 160.
    EXPECT_EQ(ring.DisplayAt(1)[5], (Rgb{0, 0, 160}));

    now = 1.5;
    Act("stop_pulse", "0");
    EXPECT_EQ(ring.AnimationAt(9), "none");
    EXPECT_NEAR(ring.IntensityAt(9), 70, 1e-9); // turned at 100 at 1.2 s; where it was when it stopped
}

TEST_F(LedRingModelTest, FadeSettlesOnItsEndIntensity) {
    Act("start_fading", "255/128/0/0/50/1000");
    EXPECT_EQ(ring.AnimationAt(0.5), "fade");
    EXPECT_DOUBLE_EQ(ring.IntensityAt(0.5), 25);
    EXPECT_EQ(ring.AnimationAt(1), "none");
    EXPECT_EQ(ring.DisplayAt(2)[0], (Rgb{128, 64, 0})); // 255 x 0.5 rounds up, 128 x 0.5
    now = 2;
    // The finished fade must not take hold of the intensity again after a new value is set.
    Act("set_intensity", "100");
    EXPECT_DOUBLE_EQ(ring.IntensityAt(3), 100);
}

TEST_F(LedRingModelTest, ValuesBeyondTheRangeAreKeptButDrawnClamped) {
    Act("set_color_all_leds", "300/-4/255");
    Act("set_intensity", "150");
    // Colors returns the values as received, while the drawn ones are limited to 0 to 255 and the
    // intensity of 150 counts as 100.
    EXPECT_EQ(ring.Colors()[0], (Rgb{300, -4, 255}));
    EXPECT_EQ(ring.DisplayAt(0)[0], (Rgb{255, 0, 255}));
}

TEST_F(LedRingModelTest, ResetTurnsItOff) {
    Act("start_rotating", "1000");
    Act("start_pulse", "255/255/255/20/100/1000");
    // Reset is called while both a rotation and a pulse are running, so it has to end the two of
    // them and darken every LED.
    ring.Reset(now);
    EXPECT_EQ(ring.AnimationAt(3), "none");
    EXPECT_FALSE(ring.Rotating());
    EXPECT_DOUBLE_EQ(ring.IntensityAt(3), 0);
    for (const Rgb& c : ring.DisplayAt(3)) {
        EXPECT_EQ(c, Rgb{});
    }
}

} // namespace
} // namespace NubixSim
