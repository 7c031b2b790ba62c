/*
 * Runs the command line parser of the simulator in-process and checks what it fills in, what it
 * writes and which exit code it asks for. Parse gathers the four results of one run in an Outcome,
 * so a test can look at the exit code, the options and both streams together. Accepted command
 * lines are checked field by field, while the rejected ones form a table that one parameterised
 * test walks through, matching a fragment of the error text.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

namespace NubixSim {
namespace {

// Result of one parse. An empty exit means the program may go on with the options; 0 comes with
// the help text and 2 with a usage error.
struct Outcome {
    std::optional<int> exit;
    Options options;
    std::string out;
    std::string err;
};

Outcome Parse(std::vector<const char*> args) {
    // The parser gets a normal argv, so the program name goes in first. The size passed below is
    // taken after this insertion and therefore counts it.
    args.insert(args.begin(), "nubix-sim");
    Outcome o;
    std::ostringstream out, err;
    o.exit = Options::Parse(static_cast<int>(args.size()), args.data(), o.options, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

TEST(Options, DefaultsAndValues) {
    Outcome plain = Parse({"--devices", "d.json"});
    EXPECT_FALSE(plain.exit.has_value()) << plain.err;
    EXPECT_EQ(plain.options.devicesFile, "d.json");
    EXPECT_EQ(plain.options.broker.host, "127.0.0.1");
    EXPECT_EQ(plain.options.broker.port, 1883);
    EXPECT_FALSE(plain.options.view || plain.options.json);

    // The brackets keep the colons of an IPv6 address apart from the one before the port and are
    // not part of the host: "[::1]:18830" gives "::1" and 18830.
    Outcome all = Parse({"--devices", "d.json", "--broker", "[::1]:18830", "--script", "s.txt", "--json"});
    EXPECT_FALSE(all.exit.has_value()) << all.err;
    EXPECT_EQ(all.options.broker.host, "::1");
    EXPECT_EQ(all.options.broker.port, 18830);
    EXPECT_EQ(all.options.scriptFile, "s.txt");
    EXPECT_TRUE(all.options.json);
}

TEST(Options, HelpExitsZeroAndListsCommands) {
    Outcome help = Parse({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("--devices FILE"), std::string::npos);
    EXPECT_NE(help.out.find("rfid ID enter TAG"), std::string::npos);
    EXPECT_NE(help.out.find("a script that cannot be opened"), std::string::npos) << help.out;
}

struct BadOptions {
    std::vector<const char*> args;
    const char* error; // a part of what goes to stderr
};

// GoogleTest finds this printer through the namespace of BadOptions, so the two must stay
// together; without it the struct would be shown as raw bytes. Characters other than letters and
// digits become underscores, and one more follows every argument: {"--devices", "d.json"} prints
// as "__devices_d_json_".
void PrintTo(const BadOptions& c, std::ostream* os) {
    for (const char* a : c.args) {
        for (const char* p = a; *p != '\0'; ++p) {
            *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        }
        *os << '_';
    }
}

class OptionsErrors : public testing::TestWithParam<BadOptions> {};

TEST_P(OptionsErrors, ExitTwoWithTheReason) {
    Outcome o = Parse(GetParam().args);
    EXPECT_EQ(o.exit, 2);
    EXPECT_NE(o.err.find(GetParam().error), std::string::npos) << o.err;
}

// The ports 0 and 65536 are the nearest values outside the range on either side. "-5" fails
// earlier, as text that is not a number, so its message differs from the range message.
INSTANTIATE_TEST_SUITE_P(
    Cases, OptionsErrors,
    testing::Values(
        BadOptions{{}, "--devices is required"}, BadOptions{{"--devices", "d.json", "--colour"}, "--colour"},
        BadOptions{{"--devices", "d.json", "--view", "--json"},
                   "nubix-sim: --view and --json both write to stdout; use one of them"},
        BadOptions{{"--devices", "d.json", "--broker", "127.0.0.1"},
                   "nubix-sim: --broker \"127.0.0.1\": no port; expected HOST:PORT such as 127.0.0.1:1883"},
        BadOptions{{"--devices", "d.json", "--broker", "127.0.0.1:"}, "\"127.0.0.1:\": no port"},
        BadOptions{{"--devices", "d.json", "--broker", ":1883"}, "\":1883\": no host"},
        BadOptions{{"--devices", "d.json", "--broker", "host:0"}, "\"host:0\": port 0 is outside 1..65535"},
        BadOptions{{"--devices", "d.json", "--broker", "host:65536"}, "port 65536 is outside 1..65535"},
        BadOptions{{"--devices", "d.json", "--broker", "host:-5"}, "port \"-5\" is not a number"},
        BadOptions{{"--devices", "d.json", "--broker", "host:18a"}, "port \"18a\" is not a number"},
        BadOptions{{"--devices", "d.json", "--broker", "::1:1883"},
                   "write an IPv6 address in brackets, e.g. [::1]:1883"},
        BadOptions{{"--devices", "d.json", "--broker", "[::1:1883"}, "the IPv6 address has no closing ']'"}));

} // namespace
} // namespace NubixSim
