/*
 * Pins down colour equality, which is approximate, and channel arithmetic, which treats alpha like
 * the other channels and does not clamp sums.
 */
#include "engine/math/Color.h"

#include <gtest/gtest.h>

namespace Engine {
namespace {

TEST(Color, EqualityThresholdIsOnTheSumOfSquares) {
    const Color base(0.2f, 0.4f, 0.6f, 1.0f);
    // 1e-5f squared is exactly the threshold, and the comparison is strict.
    EXPECT_NE(Color(0, 0, 0, 0), Color(1e-5f, 0, 0, 0));
    EXPECT_EQ(Color(0, 0, 0, 0), Color(0.99e-5f, 0, 0, 0));
    // Small per channel, too much summed over four channels.
    EXPECT_NE(Color(0, 0, 0, 0), Color(0.5e-5f, 0.5e-5f, 0.5e-5f, 0.5e-5f));
    // Four times (0.4e-5)^2 is 0.64e-10, under the 1e-10 limit; with 0.5e-5 the sum reaches the
    // limit.
    EXPECT_EQ(Color(0, 0, 0, 0), Color(0.4e-5f, 0.4e-5f, 0.4e-5f, 0.4e-5f));
    EXPECT_EQ(base, Color(0.2f, 0.4f, 0.600005f, 1.0f));
    EXPECT_NE(base, Color(0.2f, 0.4f, 0.6f, 0.9f));
}

TEST(Color, ArithmeticAndLerp) {
    EXPECT_EQ(Color(1, 0, 0), Color::red());
    // Alpha is added as well, 1 + 1 = 2, and subtraction below takes it to 0.
    EXPECT_EQ(Color::red() + Color::green(), Color(1, 1, 0, 2));
    EXPECT_EQ(Color::white() - Color::red(), Color(0, 1, 1, 0));
    EXPECT_EQ(Color::white() * 0.5f, Color(0.5f, 0.5f, 0.5f, 0.5f));
    EXPECT_EQ(Color(0.5f, 1, 0.2f, 1) * Color(0.5f, 0.5f, 1, 0), Color(0.25f, 0.5f, 0.2f, 0));
    EXPECT_EQ(Color::Lerp(Color::black(), Color::white(), 0.5f), Color::gray());
    // The factor is clamped to 1, so 3 ends at white instead of overshooting.
    EXPECT_EQ(Color::Lerp(Color::black(), Color::white(), 3.0f), Color::white());
    EXPECT_EQ(Color::grey(), Color::gray());
    EXPECT_EQ(Color::clear().a, 0.0f);
    EXPECT_EQ(Color().a, 1.0f);
}

} // namespace
} // namespace Engine
