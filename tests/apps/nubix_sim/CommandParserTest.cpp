/*
 * Pins down the simulator's command language with tables of lines. An accepted line must give a
 * command with the right fields, a refused one the exact error text, and a blank or comment line
 * neither of the two. The last test covers how the seconds of a wait become a clock duration.
 */
#include "CommandParser.h"

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <string>

namespace NubixSim {
namespace {

// One accepted line and the full command it must give. What a command does not take is expected as
// an empty string or 0 seconds, so a value left in the wrong field fails too.
struct Good {
    const char* line;
    CommandKind kind;
    const char* device;
    const char* tag;
    double seconds;
};

// Test names from the line, e.g. "rfid_A1_enter_04_A3_5F".
std::string Named(const char* line) {
    std::string name;
    // The cast matters for bytes above 127: where char is signed they would reach isalnum as
    // negative values, which is undefined.
    for (const char* p = line; *p != '\0'; ++p) {
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    }
    return name;
}

// GoogleTest finds this overload through the namespace of Good, so it has to stay beside the
// struct; otherwise a failing case would be printed as raw bytes.
void PrintTo(const Good& c, std::ostream* os) {
    *os << Named(c.line);
}

class CommandParserGood : public testing::TestWithParam<Good> {};

TEST_P(CommandParserGood, Parses) {
    const Good& c = GetParam();
    ParsedLine parsed = CommandParser::Parse(c.line);
    // The error is compared first so that a refused line fails with the parser's own message; the
    // check after it guards the dereferences below.
    ASSERT_EQ(parsed.error, "");
    ASSERT_TRUE(parsed.command.has_value());
    EXPECT_EQ(parsed.command->kind, c.kind);
    EXPECT_EQ(parsed.command->device, c.device);
    EXPECT_EQ(parsed.command->tag, c.tag);
    EXPECT_DOUBLE_EQ(parsed.command->seconds, c.seconds);
}

// Besides one row per form of command, these fix the tolerated noise: spaces and tabs around
// words, a trailing # comment and the carriage return of a CRLF line. Tags are kept as typed, so
// 0A:1 is not padded.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandParserGood,
    testing::Values(Good{"drop A1", CommandKind::Drop, "A1", "", 0},
                    Good{"  rejoin\tA1  ", CommandKind::Rejoin, "A1", "", 0},
                    Good{"ping SIM-ID-1", CommandKind::Ping, "SIM-ID-1", "", 0},
                    Good{"tap A1 # knock twice", CommandKind::Tap, "A1", "", 0},
                    Good{"rfid A1 enter 04:A3:5F", CommandKind::RfidEnter, "A1", "04:A3:5F", 0},
                    Good{"rfid A1 leave 0A:1", CommandKind::RfidLeave, "A1", "0A:1", 0},
                    Good{"show", CommandKind::Show, "", "", 0},
                    Good{"wait 0.25", CommandKind::Wait, "", "", 0.25},
                    Good{"wait 0", CommandKind::Wait, "", "", 0},
                    Good{"wait 3", CommandKind::Wait, "", "", 3}, Good{"help", CommandKind::Help, "", "", 0},
                    Good{"quit\r", CommandKind::Quit, "", "", 0}));

TEST(CommandParser, BlankLinesAndCommentsAreSkipped) {
    for (const char* line : {"", "   ", "# a comment", "   # indented comment"}) {
        ParsedLine parsed = CommandParser::Parse(line);
        EXPECT_FALSE(parsed.command.has_value()) << line;
        EXPECT_EQ(parsed.error, "") << line;
    }
}

// `error` is the whole message, compared for equality: rewording one in the parser means changing
// its row here.
struct Bad {
    const char* line;
    const char* error;
};

void PrintTo(const Bad& c, std::ostream* os) {
    *os << Named(c.line);
}

class CommandParserBad : public testing::TestWithParam<Bad> {};

TEST_P(CommandParserBad, SaysWhatWasExpected) {
    ParsedLine parsed = CommandParser::Parse(GetParam().line);
    EXPECT_FALSE(parsed.command.has_value());
    EXPECT_EQ(parsed.error, GetParam().error);
}

// Command words are case-sensitive, and a surplus argument is refused just like a missing one. A
// wait needs its whole word to be a number, so "1s" fails, and "nan" and "-1" fail although they
// read as floating-point values.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandParserBad,
    testing::Values(
        Bad{"jump A1",
            "unknown command \"jump\"; commands: drop, rejoin, ping, tap, rfid, show, wait, help, quit"},
        Bad{"DROP A1",
            "unknown command \"DROP\"; commands: drop, rejoin, ping, tap, rfid, show, wait, help, quit"},
        Bad{"drop", "drop: expected \"drop ID\""}, Bad{"tap A1 A2", "tap: expected \"tap ID\""},
        Bad{"rfid A1 enter", "rfid: expected \"rfid ID enter TAG\" or \"rfid ID leave TAG\""},
        Bad{"rfid A1 touch 04", "rfid: expected \"rfid ID enter TAG\" or \"rfid ID leave TAG\""},
        Bad{"wait", "wait: expected \"wait SECONDS\""},
        Bad{"wait soon", "wait: \"soon\" is not a number of seconds (0 or more, e.g. 0.5)"},
        Bad{"wait -1", "wait: \"-1\" is not a number of seconds (0 or more, e.g. 0.5)"},
        Bad{"wait 1s", "wait: \"1s\" is not a number of seconds (0 or more, e.g. 0.5)"},
        Bad{"wait nan", "wait: \"nan\" is not a number of seconds (0 or more, e.g. 0.5)"},
        Bad{"show A1", "show: expected \"show\""}));

TEST(CommandParserTest, WaitSleepsForTheClampedTime) {
    using namespace std::chrono_literals;
    // Fractions survive the conversion: 0.25 s gives 250 ms.
    EXPECT_EQ(CommandParser::WaitDuration(0.25), 250ms);
    EXPECT_EQ(CommandParser::WaitDuration(0), 0ns);
    EXPECT_EQ(CommandParser::WaitDuration(1e300), 24h) << "too large for the clock's ticks: cut to a day";
    // A day is 86400 s, so this lies half a second above the cap and loses just that half.
    EXPECT_EQ(CommandParser::WaitDuration(86400.5), 24h);
}

} // namespace
} // namespace NubixSim
