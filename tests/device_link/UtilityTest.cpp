/*
 * Pins down how hex text becomes bytes and how ranges are copied out of vectors, including results
 * for input that is not hex at all. The conversion cases run from single characters to pairs, then
 * pairs with a separator, and end with the odd digit counts that throw. The range cases cover
 * valid and empty ranges, then the ones that end the process.
 */
#include "device_link/ArrayExtension.h"
#include "device_link/Utility.h"
#include "engine/core/support/Errors.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Nubix {
namespace {

struct HexCase {
    std::string text;
    Payload bytes;
};

TEST(UtilityTest, GetHexValueFollowsCharacterCodes) {
    EXPECT_EQ(Utility::GetHexValue('0'), 0);
    EXPECT_EQ(Utility::GetHexValue('9'), 9);
    EXPECT_EQ(Utility::GetHexValue('A'), 10);
    EXPECT_EQ(Utility::GetHexValue('F'), 15);
    EXPECT_EQ(Utility::GetHexValue('a'), 10);
    EXPECT_EQ(Utility::GetHexValue('f'), 15);
    // Not rejected: values outside 0..15.
    EXPECT_EQ(Utility::GetHexValue(':'), 3);
    // The values are plain offsets from the character code: 'G' is 71 - 55 = 16, 'z' is 122 - 87 =
    // 35 and a space is 32 - 48 = -16. The ':' above is 58 - 55 = 3.
    EXPECT_EQ(Utility::GetHexValue('G'), 16);
    EXPECT_EQ(Utility::GetHexValue('z'), 35);
    EXPECT_EQ(Utility::GetHexValue(' '), -16);
}

// A pair is high * 16 + low, cut to a byte: "G0" is 256, which leaves 0x00, and two spaces are
// -272, which leaves 0xF0.
TEST(UtilityTest, StringToByteArrayConvertsPairs) {
    const std::vector<HexCase> cases = {
        {"", {}},
        {"0A1b", {0x0A, 0x1B}},
        {"ff00", {0xFF, 0x00}},
        {"7f", {0x7F}},
        // Non-hex digits are not detected; the result keeps the low 8 bits.
        {"G0", {0x00}},
        {"  ", {0xF0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utility::StringToByteArray(c.text), c.bytes) << c.text;
}

// The result holds one byte for every two characters that are not separators. "0A1:B" has four, so
// two bytes come out: 0x0A, then '1' with ':' as 1 * 16 + 3 = 0x13.
TEST(UtilityTest, StringToByteArrayWithSeparatorSkipsSeparators) {
    const std::vector<HexCase> cases = {
        {"", {}},
        {"04:A3:5F", {0x04, 0xA3, 0x5F}},
        {"0A:1B", {0x0A, 0x1B}},
        {"0A1B", {0x0A, 0x1B}},
        {":0A::1B:", {0x0A, 0x1B}},
        // A separator inside a pair is read as a digit, and the scan still ends inside the text.
        {"0A1:B", {0x0A, 0x13}},
        {"A:B", {0xA3}},
        {":", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Utility::StringToByteArray(c.text, ':'), c.bytes) << c.text;
}

TEST(UtilityTest, OddDigitCountIsAFormatError) {
    const auto expectOdd = [](auto convert, const std::string& text) {
        try {
            convert();
            ADD_FAILURE() << "no error for " << text;
        } catch (const Engine::FormatError& e) {
            EXPECT_STREQ(e.what(), "The binary key cannot have an odd number of digits") << text;
        }
    };
    for (std::string text : {"0", "0A1", "abcde"})
        expectOdd([&] { Utility::StringToByteArray(text); }, text);
    // "0A:1" and "0:A1" are four characters long but hold three digits, so it is the digits
    // without separators that must be even in number.
    for (std::string text : {"0A:1", "0:A1", "0A:1B:C"}) {
        expectOdd([&] { Utility::StringToByteArray(text, ':'); }, text);
    }
}

TEST(ArrayExtensionTest, SubArrayCopiesTheRange) {
    const std::vector<std::string> levels{"a", "b", "c", "d"};
    EXPECT_EQ(ArrayExtension::SubArray(levels, 3, 1), std::vector<std::string>{"d"});
    EXPECT_EQ(ArrayExtension::SubArray(levels, 1, 2), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(ArrayExtension::SubArray(levels, 0, 4), levels);
    EXPECT_TRUE(ArrayExtension::SubArray(levels, 3, 0).empty());
    // A start equal to the size is still valid when nothing is taken, and a negative count gives
    // an empty result instead of an error.
    EXPECT_TRUE(ArrayExtension::SubArray(levels, 4, 0).empty());
    EXPECT_TRUE(ArrayExtension::SubArray(levels, 2, -1).empty());

    std::vector<int> numbers{1, 2, 3};
    auto copy = ArrayExtension::SubArray(numbers, 0, 2);
    copy[0] = 99;
    EXPECT_EQ(numbers[0], 1);
}

TEST(ArrayExtensionDeathTest, SubArrayOutsideTheArrayIsAProgrammerError) {
    // This style runs the test program afresh for the dying child, which avoids trouble from
    // forking while other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::vector<int> numbers{1, 2, 3};
    // Start 2 plus count 2 reaches 4, past the size of 3.
    EXPECT_DEATH(ArrayExtension::SubArray(numbers, 2, 2), "SubArray range outside the array");
    EXPECT_DEATH(ArrayExtension::SubArray(numbers, -1, 1), "SubArray range outside the array");
}

} // namespace
} // namespace Nubix
