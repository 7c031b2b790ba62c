/*
 * Fixes the exact text of the math types, so that logs and other output stay stable. One helper
 * sends each value through ToString, fmt and a stream and demands the same string from all three.
 */
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Matrix4x4.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace Engine {
namespace {

// The three routes are checked separately because each has its own entry point, and one could
// drift from the others.
template <class T> void ExpectTextForm(const T& value, const std::string& expected) {
    EXPECT_EQ(value.ToString(), expected);
    EXPECT_EQ(fmt::format("{0}", value), expected);
    std::ostringstream stream;
    stream << value;
    EXPECT_EQ(stream.str(), expected);
}

TEST(TextForms, FixedDecimalsPerType) {
    ExpectTextForm(Vector2(1, 2), "(1.00, 2.00)");
    ExpectTextForm(Vector3(1, 2, 3), "(1.00, 2.00, 3.00)");
    // 0.125 is exact in binary, so it is a true tie and rounds to the even digit, 0.12.
    ExpectTextForm(Vector3(0.125f, -1.006f, 1234.5f), "(0.12, -1.01, 1234.50)");
    // A negative value that rounds to zero keeps its sign.
    ExpectTextForm(Vector3(-0.001f, 0, 0), "(-0.00, 0.00, 0.00)");
    ExpectTextForm(Vector4(1, 2, 3, 4), "(1.00, 2.00, 3.00, 4.00)");
    ExpectTextForm(Quaternion::identity(), "(0.00000, 0.00000, 0.00000, 1.00000)");
    ExpectTextForm(Quaternion::Euler(0, 90, 0), "(0.00000, 0.70711, 0.00000, 0.70711)");
    // The second argument is the full size, so a size of 1 prints as extents of 0.50.
    ExpectTextForm(Bounds(Vector3::zero(), Vector3::one()),
                   "Center: (0.00, 0.00, 0.00), Extents: (0.50, 0.50, 0.50)");
    ExpectTextForm(Color::red(), "RGBA(1.000, 0.000, 0.000, 1.000)");
    ExpectTextForm(Color::yellow(), "RGBA(1.000, 0.922, 0.016, 1.000)");
    // Translation sits in the last column, and every row ends in a newline, the last one too.
    ExpectTextForm(Matrix4x4::Translate(Vector3(1, 2, 3)), "1.00000\t0.00000\t0.00000\t1.00000\n"
                                                           "0.00000\t1.00000\t0.00000\t2.00000\n"
                                                           "0.00000\t0.00000\t1.00000\t3.00000\n"
                                                           "0.00000\t0.00000\t0.00000\t1.00000\n");
}

TEST(TextForms, FormatterTakesStringSpecs) {
    // The text has 12 characters, so right alignment to 20 puts 8 spaces before it: width applies
    // to the whole string, not to each number.
    EXPECT_EQ(fmt::format("[{:>20}]", Vector2(1, 2)), "[        (1.00, 2.00)]");
    EXPECT_EQ(fmt::format("{} at {}", Color::clear(), Vector3::up()),
              "RGBA(0.000, 0.000, 0.000, 0.000) at (0.00, 1.00, 0.00)");
}

} // namespace
} // namespace Engine
