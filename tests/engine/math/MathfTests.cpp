/*
 * Checks the scalar helpers at the inputs where simple versions go wrong: exact halves, negative
 * zero, NaN, values too big for int, and empty ranges. Rounding and formatting are compared
 * exactly, because a result one step off is already a different answer.
 */
#include "engine/math/Mathf.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>

namespace Engine {
namespace {

struct RoundCase {
    float value;
    float expected;
};

TEST(MathfRound, HalvesGoToTheEvenNeighbour) {
    // 0.49999997f and 0.50000006f are the floats on either side of 0.5; adding 0.5 and flooring
    // would turn the first into 1. From 2^23 up floats have no fraction, so 8388609 must come back
    // unchanged.
    const RoundCase cases[] = {
        {127.5f, 128.0f}, {12.5f, 12.0f},       {178.5f, 178.0f},         {0.5f, 0.0f},
        {1.5f, 2.0f},     {2.5f, 2.0f},         {-2.5f, -2.0f},           {-1.5f, -2.0f},
        {76.5f, 76.0f},   {25.5f, 26.0f},       {0.49999997f, 0.0f},      {0.50000006f, 1.0f},
        {-0.7f, -1.0f},   {254.99998f, 255.0f}, {8388609.0f, 8388609.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Mathf::RoundToEven(c.value), c.expected) << c.value;
        EXPECT_EQ(Mathf::RoundToInt(c.value), static_cast<int>(c.expected)) << c.value;
    }
}

TEST(MathfRound, ProductsAreRoundedAsFloats) {
    // In float 0.3f * 255 is exactly 76.5 (it would be 76.50000304 in double, rounding to 77).
    const float channel = 0.3f;
    // Storing the product in a float fixes it at exactly 76.5, a half, which then goes to the even
    // 76.
    const float scaled = channel * 255.0f;
    EXPECT_EQ(scaled, 76.5f);
    EXPECT_EQ(Mathf::RoundToInt(scaled), 76);

    const float intensity = 0.5f;
    EXPECT_EQ(Mathf::RoundToInt(intensity * 100.0f), 50);
    EXPECT_EQ(Mathf::RoundToInt(0.125f * 1000.0f), 125);
}

TEST(MathfRound, KeepsSignOfZeroAndPassesNonFinite) {
    // -0.0f == 0.0f holds, so only the sign bit can show that the sign was kept.
    EXPECT_TRUE(std::signbit(Mathf::RoundToEven(-0.5f)));
    EXPECT_TRUE(std::signbit(Mathf::RoundToEven(-0.2f)));
    EXPECT_FALSE(std::signbit(Mathf::RoundToEven(0.5f)));
    EXPECT_TRUE(std::isnan(Mathf::RoundToEven(NAN)));
    EXPECT_EQ(Mathf::RoundToEven(Mathf::Infinity), Mathf::Infinity);
}

TEST(MathfRound, RoundToIntSaturates) {
    EXPECT_EQ(Mathf::RoundToInt(3e9f), INT_MAX);
    // 2^31 is one past INT_MAX, while -2^31 below is exactly INT_MIN and fits. Converting an
    // out-of-range float or NaN straight to int is undefined in C++, hence the fixed results.
    EXPECT_EQ(Mathf::RoundToInt(2147483648.0f), INT_MAX);
    EXPECT_EQ(Mathf::RoundToInt(-2147483648.0f), INT_MIN);
    EXPECT_EQ(Mathf::RoundToInt(-3e9f), INT_MIN);
    EXPECT_EQ(Mathf::RoundToInt(NAN), 0);
}

TEST(MathfFormatFloat, ShortestTextThatReadsBack) {
    const struct {
        float value;
        const char* text;
    } cases[] = {
        {0.3f, "0.3"},
        {10.0f, "10"},
        {0.1f + 0.2f, "0.3"},
        {1e-07f, "1e-07"},
        {1.0f / 3.0f, "0.33333334"},
        {-0.0f, "-0"},
        {-2.5f, "-2.5"},
        {16777216.0f, "16777216"},
    };
    for (const auto& c : cases) {
        const std::string text = Mathf::FormatFloat(c.value);
        EXPECT_EQ(text, c.text);
        // Reading the text back must give the same float, which is why a third needs eight digits.
        // A lost minus on -0 would pass here; the text comparison above catches it.
        EXPECT_EQ(std::stof(text), c.value) << text;
    }
}

TEST(Mathf, Approximately) {
    EXPECT_TRUE(Mathf::Approximately(1.0f, 1.0f + 1e-7f));
    // The tolerance grows with the values: 0.0005 passes at 1000, while 0.00001 fails at 1. Near
    // zero only a minute difference is accepted.
    EXPECT_TRUE(Mathf::Approximately(1000.0f, 1000.0005f));
    EXPECT_FALSE(Mathf::Approximately(1.0f, 1.00001f));
    EXPECT_TRUE(Mathf::Approximately(0.0f, 1e-45f));
    EXPECT_FALSE(Mathf::Approximately(0.0f, 1e-40f));
}

TEST(Mathf, ScalarHelpers) {
    EXPECT_EQ(Mathf::Sign(0.0f), 1.0f);
    EXPECT_EQ(Mathf::Sign(-0.1f), -1.0f);
    EXPECT_EQ(Mathf::Lerp(0.0f, 10.0f, 1.5f), 10.0f);
    EXPECT_EQ(Mathf::LerpUnclamped(0.0f, 10.0f, 1.5f), 15.0f);
    // Equal ends give 0 instead of a division by zero.
    EXPECT_EQ(Mathf::InverseLerp(2.0f, 2.0f, 5.0f), 0.0f);
    EXPECT_EQ(Mathf::InverseLerp(2.0f, 4.0f, 3.0f), 0.5f);
    EXPECT_EQ(Mathf::MoveTowards(0.0f, 1.0f, 0.25f), 0.25f);
    EXPECT_EQ(Mathf::MoveTowards(0.0f, -1.0f, 5.0f), -1.0f);
    EXPECT_FLOAT_EQ(Mathf::Repeat(-1.0f, 3.0f), 2.0f);
    EXPECT_FLOAT_EQ(Mathf::Repeat(7.0f, 3.0f), 1.0f);
    // 4 goes up to 3 and one step back, giving 2.
    EXPECT_FLOAT_EQ(Mathf::PingPong(4.0f, 3.0f), 2.0f);
    // The result is the shorter signed turn, so 350 to 10 is +20 and not -340.
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(350.0f, 10.0f), 20.0f);
    EXPECT_FLOAT_EQ(Mathf::DeltaAngle(10.0f, 350.0f), -20.0f);
}

} // namespace
} // namespace Engine
