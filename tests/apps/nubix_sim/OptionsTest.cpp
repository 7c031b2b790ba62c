/*
 * Tests how the simulator's command line becomes an Options value, or an exit code with text on
 * stdout or stderr. Each test goes through the local Parse helper, which runs the parser
 * in-process with string streams and hands back its results together. An empty exit means the
 * program should carry on, 0 follows help and 2 follows a rejected command line. Rejections are
 * table rows fed to one parameterised test, while passwords and per-device user names have tests
 * of their own.
 */
#include "Options.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace NubixSim {
namespace {

struct Outcome {
    // Empty when parsing succeeded and the program should go on, otherwise the code to exit with.
    // A comparison such as exit == 0 is false for an empty optional, so it also proves that the
    // parser asked to stop.
    std::optional<int> exit;
    Options options;
    std::string out;
    std::string err;
};

// Takes the arguments without the program name and inserts that at the front, because the parser
// gets an argc and argv pair in which slot 0 is the program. Two arguments therefore give an argc
// of 3. The vector holds borrowed pointers, so the strings must outlive the call.
Outcome Parse(std::vector<const char*> args) {
    args.insert(args.begin(), "nubix-sim");
    Outcome o;
    std::ostringstream out, err;
    o.exit = Options::Parse(static_cast<int>(args.size()), args.data(), o.options, out, err);
    o.out = out.str();
    o.err = err.str();
    return o;
}

TEST(Options, DefaultsAndValues) {
    // Gives only the device file, so the values checked below are the parser's defaults. The
    // captured stderr is attached to the first check to show the reason if parsing stops.
    Outcome plain = Parse({"--devices", "d.json"});
    EXPECT_FALSE(plain.exit.has_value()) << plain.err;
    EXPECT_EQ(plain.options.devicesFile, "d.json");
    EXPECT_EQ(plain.options.broker.address.host, "127.0.0.1");
    EXPECT_EQ(plain.options.broker.address.port, 1883);
    EXPECT_EQ(plain.options.broker.topicRoot, "nubix");
    EXPECT_TRUE(plain.options.broker.user.empty() && !plain.options.broker.tls);
    EXPECT_FALSE(plain.options.view || plain.options.json);

    // The brackets separate an IPv6 host from its port and are not kept: "[::1]:18830" yields host
    // "::1" and port 18830.
    Outcome all = Parse({"--devices", "d.json", "--broker", "[::1]:18830", "--script", "s.txt", "--json"});
    EXPECT_FALSE(all.exit.has_value()) << all.err;
    EXPECT_EQ(all.options.broker.address.host, "::1");
    EXPECT_EQ(all.options.broker.address.port, 18830);
    EXPECT_EQ(all.options.scriptFile, "s.txt");
    EXPECT_TRUE(all.options.json);
}

TEST(Options, HelpExitsZeroAndListsCommands) {
    Outcome help = Parse({"--help"});
    EXPECT_EQ(help.exit, 0);
    EXPECT_NE(help.out.find("--devices FILE"), std::string::npos);
    EXPECT_NE(help.out.find("rfid ID enter TAG"), std::string::npos);
    EXPECT_NE(help.out.find("a script that cannot be opened"), std::string::npos) << help.out;
    // Looks for each option together with its argument placeholder, so renaming either one in the
    // help text fails here, and the message names the missing entry.
    for (const char* option : {"--broker-user NAME", "--broker-password-file FILE", "--broker-password-env VAR",
                               "--broker-tls", "--broker-ca FILE", "--broker-cert FILE", "--broker-key FILE",
                               "--topic-root ROOT"}) {
        EXPECT_NE(help.out.find(option), std::string::npos) << option;
    }
}

// One rejected command line. The args leave out the program name, which Parse adds.
struct BadOptions {
    std::vector<const char*> args;
    const char* error; // a part of what goes to stderr
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// BadOptions; without it the raw bytes of the struct would be printed. Characters other than
// letters and digits become underscores and one more ends each argument: "--broker", ":1883"
// prints as "__broker__1883_".
void PrintTo(const BadOptions& c, std::ostream* os) {
    for (const char* a : c.args) {
        // The cast to unsigned char matters because isalnum is undefined for negative values,
        // which a plain char can hold.
        for (const char* p = a; *p != '\0'; ++p) {
            *os << (std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_');
        }
        *os << '_';
    }
}

class OptionsErrors : public testing::TestWithParam<BadOptions> {};

// Searches for the expected text inside stderr instead of comparing the whole, so a row may quote
// just the part that identifies its error.
TEST_P(OptionsErrors, ExitTwoWithTheReason) {
    Outcome o = Parse(GetParam().args);
    EXPECT_EQ(o.exit, 2);
    EXPECT_NE(o.err.find(GetParam().error), std::string::npos) << o.err;
}

// Apart from the empty command line, the rows pass --devices, so the missing-device error cannot
// hide the one under test. Port rows sit just outside both ends of the range, 0 and 65536. When
// adding a row, keep the rest of its command line valid so that a single reason remains.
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
        BadOptions{{"--devices", "d.json", "--broker", "[::1:1883"}, "the IPv6 address has no closing ']'"},
        BadOptions{{"--devices", "d.json", "--topic-root", ""}, "--topic-root \"\": empty"},
        BadOptions{{"--devices", "d.json", "--topic-root", "venue//t1"}, "has an empty level"},
        BadOptions{{"--devices", "d.json", "--topic-root", "table/"}, "has an empty level"},
        BadOptions{{"--devices", "d.json", "--topic-root", "t+1"}, "contains a wildcard"},
        BadOptions{{"--devices", "d.json", "--broker-password-env", "HOME"}, "a password needs --broker-user NAME"},
        BadOptions{{"--devices", "d.json", "--broker-user", "u", "--broker-password-env", "HOME",
                    "--broker-password-file", "p.txt"},
                   "use one of them"},
        BadOptions{{"--devices", "d.json", "--broker-user", "u", "--broker-password-env",
                    "NUBIX_SIM_TEST_NO_SUCH_VARIABLE"},
                   "--broker-password-env NUBIX_SIM_TEST_NO_SUCH_VARIABLE: the environment variable is not set"},
        BadOptions{{"--devices", "d.json", "--broker-user", "u", "--broker-password-file", "/nonexistent/pw"},
                   "--broker-password-file /nonexistent/pw: "},
        BadOptions{{"--devices", "d.json", "--broker-ca", "/etc/hostname"}, "need --broker-tls"},
        BadOptions{{"--devices", "d.json", "--broker-tls", "--broker-cert", "/etc/hostname"},
                   "--broker-cert and --broker-key go together"},
        BadOptions{{"--devices", "d.json", "--broker-tls", "--broker-ca", "/nonexistent/ca.pem"},
                   "--broker-ca /nonexistent/ca.pem: "}));

// The password is read, kept and never shown, from either source; only its first line counts.
TEST(Options, PasswordFromAFileOrTheEnvironment) {
    // TempDir ends in a path separator, so the name is appended directly. The string is a named
    // variable because its c_str pointer is handed to Parse more than once.
    const std::string file = testing::TempDir() + "nubix-sim-options-password.txt";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before Parse opens it.
    std::ofstream(file) << "s3cret pass\nsecond line\n";
    Outcome fromFile = Parse({"--devices", "d.json", "--broker-user", "table", "--broker-password-file", file.c_str()});
    // An assertion that ends the test, since the option values below mean little if parsing
    // stopped early.
    ASSERT_FALSE(fromFile.exit.has_value()) << fromFile.err;
    EXPECT_EQ(fromFile.options.broker.user, "table");
    EXPECT_EQ(fromFile.options.broker.password, "s3cret pass");

    ::setenv("NUBIX_SIM_TEST_PASSWORD", "from-env", 1);
    Outcome fromEnv = Parse({"--devices", "d.json", "--broker-user", "table", "--broker-password-env",
                             "NUBIX_SIM_TEST_PASSWORD", "--broker-tls", "--topic-root", "venue/table3"});
    ASSERT_FALSE(fromEnv.exit.has_value()) << fromEnv.err;
    EXPECT_EQ(fromEnv.options.broker.password, "from-env");
    EXPECT_TRUE(fromEnv.options.broker.tls);
    EXPECT_EQ(fromEnv.options.broker.topicRoot, "venue/table3");

    // Leaves a file that is not empty but whose first line is, which must be refused with exit
    // code 2 instead of giving an empty password.
    std::ofstream(file, std::ios::trunc) << "\n";
    Outcome empty = Parse({"--devices", "d.json", "--broker-user", "t", "--broker-password-file", file.c_str()});
    EXPECT_EQ(empty.exit, 2);
    EXPECT_NE(empty.err.find("the first line is empty"), std::string::npos) << empty.err;
    std::remove(file.c_str());
}

// Parsing keeps the user text as a pattern, and UserOf fills in the id for each device:
// "table3-{id}" with "A1" gives "table3-A1". Repeated placeholders are each replaced, and a
// pattern without one gives the same name whatever the id.
TEST(NubixSimOptions, EachDeviceLogsInUnderItsOwnNameWhereTheUserNamesItsId) {
    struct Case {
        const char* user;
        const char* id;
        const char* name;
    };
    for (const Case& c : {Case{"{id}", "POCKET-NE", "POCKET-NE"}, Case{"table3-{id}", "A1", "table3-A1"},
                          Case{"{id}.{id}", "A1", "A1.A1"}, Case{"table", "A1", "table"},
                          // An id that holds the placeholder itself is put in once.
                          Case{"{id}", "x{id}", "x{id}"}}) {
        Outcome o = Parse({"--devices", "d.json", "--broker-user", c.user});
        ASSERT_FALSE(o.exit.has_value()) << o.err;
        EXPECT_EQ(o.options.broker.UserOf(c.id), c.name) << c.user << " for " << c.id;
    }
}

} // namespace
} // namespace NubixSim
