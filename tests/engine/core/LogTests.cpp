/*
 * Checks how log text is made printable and how repeated lines are folded. The first half feeds
 * strings to SafeText::ForLog and compares the escaped, shortened result. The second half drives
 * Log through a clock that moves when a test changes `now`, reading the output from a LogCapture.
 * Folding state belongs to Log and outlives a test, so the fixture resets it on construction and
 * gives the clock back on destruction.
 */
#include "engine/core/support/Log.h"
#include "engine/base/SafeText.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

using namespace Engine;

namespace {

struct SafeCase {
    const char* name;
    std::string text;
    std::size_t limit;
    bool escapeBackslash;
    std::string shown;
};

// googletest finds this overload by argument-dependent lookup and prints the name in place of the
// parameter's raw bytes, which hold control characters.
void PrintTo(const SafeCase& c, std::ostream* os) {
    *os << c.name;
}

class SafeTextTest : public testing::TestWithParam<SafeCase> {};

TEST_P(SafeTextTest, ForLog) {
    EXPECT_EQ(SafeText::ForLog(GetParam().text, GetParam().limit, GetParam().escapeBackslash),
              GetParam().shown);
}

// Limits count bytes: "ab" plus a three-byte character is 5 bytes, and a limit of 4 falls inside
// that character, so the cut moves back to "ab". The text with a NUL is built with an explicit
// length of 8, or it would end at the NUL. Literals such as "\x9b" "2J" are split because a hex
// escape swallows every hex digit after it. The last argument names each test case.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeTextTest,
    testing::Values(SafeCase{"Plain", "04:A3:5F", 200, true, "04:A3:5F"},
                    SafeCase{"TerminalEscape", "\x1b[2J\x1b[31mFAKE: all pockets OK", 200, true,
                             "\\x1b[2J\\x1b[31mFAKE: all pockets OK"},
                    SafeCase{"NewlinesTabsDelNul", std::string("a\nb\r\tc\x7f\0", 8), 200, true,
                             "a\\x0ab\\x0d\\x09c\\x7f\\x00"},
                    SafeCase{"Utf8Kept", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb1", 200, true,
                             "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb1"},
                    SafeCase{"C1ControlCsi",
                             "x\xc2\x9b"
                             "2J",
                             200, true, "x\\xc2\\x9b2J"},
                    SafeCase{"BidiOverrideAndLineSeparator",
                             "a\xe2\x80\xae"
                             "b\xe2\x80\xa8",
                             200, true, "a\\xe2\\x80\\xaeb\\xe2\\x80\\xa8"},
                    SafeCase{"NotUtf8", "caf\xe9 \xff \xc0\xaf \xed\xa0\x80 \xe2\x82", 200, true,
                             "caf\\xe9 \\xff \\xc0\\xaf \\xed\\xa0\\x80 \\xe2\\x82"},
                    SafeCase{"BackslashEscapedForValues", "a\\x1b", 200, true, "a\\x5cx1b"},
                    SafeCase{"BackslashKeptForMessages", "a\\x1b", 200, false, "a\\x1b"},
                    SafeCase{"CutWithSize", "abcdefgh", 3, true, "abc... (8 bytes)"},
                    SafeCase{"CutNeverSplitsACharacter", "ab\xe2\x82\xac", 4, true, "ab... (5 bytes)"},
                    SafeCase{"ExactlyAtTheLimit", "abc", 3, true, "abc"}),
    [](const testing::TestParamInfo<SafeCase>& p) { return std::string(p.param.name); });

// The two refused sequences are well formed bit patterns for code points that UTF-8 excludes:
// U+D800, and U+110000, the first one past the end.
TEST(SafeTextTest, IsUtf8) {
    EXPECT_TRUE(SafeText::IsUtf8("caf\xc3\xa9"));
    EXPECT_TRUE(SafeText::IsUtf8(""));
    EXPECT_FALSE(SafeText::IsUtf8("caf\xe9"));
    EXPECT_FALSE(SafeText::IsUtf8("\xed\xa0\x80")) << "a surrogate";
    EXPECT_FALSE(SafeText::IsUtf8("\xf4\x90\x80\x80")) << "above U+10FFFF";
}

// The log on a clock stepped by hand.
class LogFoldTest : public testing::Test {
protected:
    // The clock lambda reads `now` through `this`, so the destructor has to take it out of Log
    // before the fixture goes away.
    LogFoldTest() {
        Log::SetClockForTesting([this] { return now; });
        Log::ResetFolding();
    }
    ~LogFoldTest() override { Log::SetClockForTesting(); }

    // Folding goes by call site, so a flood has to come through this one line to count as similar.
    static void Received(int i) { Log::Info("Received: nubix/connected/X{0}/tile/t", i); }
    static std::string Fold(std::size_t n, const std::string& last) {
        return fmt::format("\u2026 {} similar lines in the last second: {}", n, last);
    }

    std::chrono::steady_clock::time_point now{};
    LogCapture log;
};

// With the clock standing still, the first FoldAfter lines pass and the rest are merely counted.
// At a FoldAfter of 20, which the X24 in the flush test implies, that is X0 to X19 shown and 980
// folded, with X999 quoted as the last.
TEST_F(LogFoldTest, AFloodFromOneLineIsCountedOncePerSecond) {
    for (int i = 0; i < 1000; ++i)
        Received(i);
    auto lines = log.Messages();
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Log::FoldAfter));
    EXPECT_EQ(lines.back(), fmt::format("Received: nubix/connected/X{}/tile/t", Log::FoldAfter - 1));

    // Any line after the second reports it; the site starts a new second with its full allowance.
    now += std::chrono::milliseconds(1000);
    Log::Warning("something else");
    Received(1000);
    lines = log.Messages();
    // The three extra lines are the summary, the warning that triggered it and X1000.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(Log::FoldAfter) + 3);
    EXPECT_EQ(lines[Log::FoldAfter], Fold(1000 - Log::FoldAfter, "Received: nubix/connected/X999/tile/t"));
    EXPECT_EQ(log.Entries()[Log::FoldAfter].level, LogLevel::Info) << "at the level of the folded lines";
    EXPECT_EQ(lines[Log::FoldAfter + 1], "something else");
    EXPECT_EQ(lines[Log::FoldAfter + 2], "Received: nubix/connected/X1000/tile/t");
}

// The first loop uses up the allowance of the line in Received. The six that follow come from two
// other call sites, so they all get through despite the identical text.
TEST_F(LogFoldTest, SimilarMeansSameCallSiteAndLevel) {
    for (int i = 0; i < Log::FoldAfter; ++i)
        Received(i);
    for (int i = 0; i < 3; ++i) {
        Log::Info("Received: nubix/connected/X{0}/tile/t", i); // same text, another line of code
        Log::Warning("Received: nubix/connected/X{0}/tile/t", i);
    }
    EXPECT_EQ(log.Messages().size(), static_cast<std::size_t>(Log::FoldAfter) + 6);
}

TEST_F(LogFoldTest, FlushReportsWhatIsPendingAndANewCaptureStartsAfresh) {
    for (int i = 0; i < Log::FoldAfter + 5; ++i)
        Received(i);
    Log::Flush();
    // FoldAfter + 5 calls end at index FoldAfter + 4, so the literal X24 holds as long as
    // FoldAfter is 20.
    EXPECT_EQ(log.Messages().back(), Fold(5, "Received: nubix/connected/X24/tile/t"));
    Log::Flush();
    EXPECT_EQ(log.Messages().size(), static_cast<std::size_t>(Log::FoldAfter) + 1) << "reported once";

    for (int i = 0; i < Log::FoldAfter; ++i)
        Received(i);
    // The clock has not moved and the site has spent its allowance, so it is the new capture that
    // lets X99 through, with no summary of earlier lines ahead of it.
    LogCapture fresh;
    Received(99);
    EXPECT_EQ(fresh.Messages(), std::vector<std::string>{"Received: nubix/connected/X99/tile/t"});
}

TEST_F(LogFoldTest, EveryMessageReachesTheSinksEscapedAndBounded) {
    Log::Error("tag \x1b[2J\x1b[31mFAKE\xff\n");
    Log::Info(std::string(Log::MessageLimit + 10, 'a'));
    auto lines = log.Messages();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "tag \\x1b[2J\\x1b[31mFAKE\\xff\\x0a");
    // The limit bounds the text kept, not the whole line: the note with the full size is added
    // after it.
    EXPECT_EQ(lines[1],
              std::string(Log::MessageLimit, 'a') + fmt::format("... ({} bytes)", Log::MessageLimit + 10));
}

} // namespace
