// The built nubix-sim run as a child process, as a user or another test suite would run it.

#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Json = nlohmann::ordered_json;

// A child process with its stdout and stderr collected; stdin is /dev/null.
class Child {
public:
    // Starts the simulator with the given arguments. The path from NUBIX_SIM_PATH becomes argv[0],
    // and execv takes it as it is, without a search through PATH.
    explicit Child(const std::vector<std::string>& args) {
        int out[2], err[2];
        // O_CLOEXEC closes these descriptors when the new program starts. The copies that dup2
        // puts on 1 and 2 do not inherit the flag, so they stay open as the program's output.
        if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
            throw std::runtime_error("pipe failed");
        }
        // argv will point into these strings, so the path has to be inserted before the pointers
        // are taken: inserting later could move the strings. execv wants writable char pointers,
        // hence the copy of args.
        std::vector<std::string> storage = args;
        storage.insert(storage.begin(), NUBIX_SIM_PATH);
        std::vector<char*> argv;
        for (auto& a : storage) {
            argv.push_back(a.data());
        }
        // execv finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        _pid = ::fork();
        // The child makes nothing but plain system calls here; all allocation was done before the
        // fork. If execv fails, _exit leaves at once without running the test program's exit
        // handlers, and Wait returns 127.
        if (_pid == 0) {
            int devNull = ::open("/dev/null", O_RDONLY);
            ::dup2(devNull, STDIN_FILENO);
            ::dup2(out[1], STDOUT_FILENO);
            ::dup2(err[1], STDERR_FILENO);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        // The parent has given up its write ends by now. If it kept them, the pipes would never
        // report their end and Wait would run until its timeout.
        _out = out[0];
        _err = err[0];
    }

    // Kills and reaps a child that Wait did not finish, so a test that stops early leaves no
    // process behind.
    ~Child() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        ::close(_out);
        ::close(_err);
    }

    // Reads until both pipes close, then reaps; -1 if that takes longer than `timeout`.
    int Wait(std::chrono::milliseconds timeout) {
        // One deadline for the whole call, not a fresh timeout for each poll. The steady clock is
        // unaffected by changes to the system time.
        auto deadline = std::chrono::steady_clock::now() + timeout;
        // Both pipes are read in turn. Reading one to its end first could hang, since the child
        // blocks once the other pipe is full.
        bool outOpen = true, errOpen = true;
        while (outOpen || errOpen) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                // The child is still running and _pid still set, so the destructor ends it. The
                // text read up to now stays available.
                return -1;
            }
            pollfd fds[2] = {{_out, POLLIN, 0}, {_err, POLLIN, 0}};
            ::poll(fds, 2, static_cast<int>(left.count()));
            // A pipe that has ended is not read again. If poll ran out of time, Drain finds no
            // events and reports the pipe as open, and the check at the top of the loop then
            // returns -1.
            outOpen = outOpen && Drain(fds[0], _out, stdoutText);
            errOpen = errOpen && Drain(fds[1], _err, stderrText);
        }
        int status = 0;
        ::waitpid(_pid, &status, 0);
        // The process has been reaped and its id may be reused, so the destructor must not signal
        // it.
        _pid = -1;
        // A child ended by a signal gives 128 plus its number, as shells do: SIGKILL, which is 9,
        // gives 137.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Filled by Wait alone; empty before that call and complete once it returns something other
    // than -1.
    std::string stdoutText;
    std::string stderrText;

private:
    // Reads at most one buffer and tells whether the pipe is still open. A hang-up can be
    // signalled while data is still waiting, so POLLHUP leads to a read as well, and the end is
    // taken from read returning nothing.
    static bool Drain(const pollfd& p, int fd, std::string& text) {
        if ((p.revents & (POLLIN | POLLHUP)) == 0) {
            return true;
        }
        char buf[4096];
        ssize_t n = ::read(fd, buf, sizeof(buf));
        if (n > 0) {
            text.append(buf, static_cast<std::size_t>(n));
        }
        return n > 0;
    }

    pid_t _pid = -1;
    int _out = -1;
    int _err = -1;
};

// A directory of its own for each test, removed with all its contents when the object goes.
class TempDir {
public:
    TempDir() {
        // mkdtemp replaces the six X in place, so it needs a writable string and not a literal.
        std::string pattern = (std::filesystem::temp_directory_path() / "nubix-sim-test-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            throw std::runtime_error("mkdtemp failed");
        }
        path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        // The overload with an error code does not throw for file system errors, which would end
        // the program if it happened in a destructor.
        std::filesystem::remove_all(path, ec);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        // The stream is a temporary and closes at the end of this statement, so the text is
        // written out before the path goes to another process.
        std::ofstream(path / name) << text;
        return (path / name).string();
    }
    std::filesystem::path path;
};

// parse throws on a line that is not valid JSON, so reading the output this way also proves that
// nothing else was printed to it.
std::vector<Json> JsonLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(Json::parse(line));
    }
    return lines;
}

// The line without its time stamp, as text, for exact comparison.
std::string Untimed(Json line) {
    // The line was passed by value, so the caller keeps its time stamp. ordered_json keeps the
    // keys in the order they were read, so the dump shows the order the simulator wrote.
    line.erase("t");
    return line.dump();
}

// Returns lines.size() when nothing matches. A check that the index is below lines.size()
// therefore means "found", and comparing two indexes checks their order.
std::size_t IndexOf(const std::vector<Json>& lines, const std::string& untimed, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (Untimed(lines[i]) == untimed) {
            return i;
        }
    }
    return lines.size();
}

// Runs one script against a real broker and checks it from both sides: the JSON lines on the
// simulator's stdout and the messages that the probe receives.
TEST(NubixSimExecutable, ScriptedRunWritesJsonLines) {
    Testing::MosquittoBroker broker;
    Testing::MqttProbe probe(broker.Port());
    // Subscribed before the simulator starts, so the first announcements are not missed.
    probe.Subscribe("nubix/#");
    TempDir dir;
    std::string script = dir.Write("run.txt", "# scripted run\n"
                                              "ping SIM-ID-1\n"
                                              "tap SIM-ID-2\n"
                                              "wait 1   # the test sends an action meanwhile\n"
                                              "drop SIM-ID-3\n"
                                              "wait 0.3\n"
                                              "rejoin SIM-ID-3\n"
                                              "wait 0.5\n"
                                              "bogus\n"
                                              "show\n");
    std::string address = "127.0.0.1:" + std::to_string(broker.Port());
    Child sim({"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--broker", address, "--script", script, "--json"});
    // Publishing before the device is connected could reach the broker while nobody is subscribed.
    // The "wait 1" in the script keeps the run alive meanwhile.
    ASSERT_TRUE(probe.WaitForTopic("nubix/connected/SIM-ID-1/ring/Alpha", 10s));
    probe.Publish("nubix/SIM-ID-1/action/led_ring/set_color_all_leds", "255/0/0");

    // The exit status is 0 although "bogus" is refused: a bad command is reported and the script
    // goes on to "show".
    ASSERT_EQ(sim.Wait(20s), 0) << sim.stderrText;
    auto lines = JsonLines(sim.stdoutText);
    ASSERT_FALSE(lines.empty());
    for (const auto& l : lines) {
        // Holds because ordered_json keeps the order of the input; a sorting JSON type would put
        // other keys first.
        EXPECT_EQ(l.begin().key(), "event") << l.dump();
        EXPECT_TRUE(l.contains("t")) << l.dump();
    }
    EXPECT_EQ(Untimed(lines[0]), R"({"event":"started","broker":")" + address +
                                     R"(","devices":["SIM-ID-1","SIM-ID-2","SIM-ID-3"]})");
    for (const char* id : {"SIM-ID-1", "SIM-ID-2", "SIM-ID-3"}) {
        EXPECT_LT(IndexOf(lines, std::string(R"({"event":"connected","device":")") + id + R"("})"),
                  lines.size());
        EXPECT_LT(IndexOf(lines, std::string(R"({"event":"disconnected","device":")") + id +
                                     R"(","reason":"stopped"})"),
                  lines.size());
    }
    EXPECT_LT(IndexOf(lines,
                      R"({"event":"published","device":"SIM-ID-1","topic":"nubix/connected/SIM-ID-1/ring/)"
                      R"(Alpha","payload":"\u0000"})"),
              lines.size());
    EXPECT_LT(IndexOf(lines,
                      R"({"event":"published","device":"SIM-ID-1","topic":"nubix/device_message/SIM-ID-1/)"
                      R"(ping_ack","payload":"\u0000"})"),
              lines.size());
    // The raw message must come before the action it causes. The two checks below prove that both
    // are present, since an absent one would have the index lines.size().
    std::size_t message =
        IndexOf(lines, R"({"event":"message","device":"SIM-ID-1","topic":"nubix/SIM-ID-1/action/)"
                       R"(led_ring/set_color_all_leds","payload":"255/0/0"})");
    std::size_t action = IndexOf(lines, R"({"event":"action","device":"SIM-ID-1","component":"led_ring",)"
                                        R"("action":"set_color_all_leds","payload":"255/0/0"})");
    EXPECT_LT(message, action);
    EXPECT_LT(action, lines.size());

    std::size_t dropped =
        IndexOf(lines, R"({"event":"disconnected","device":"SIM-ID-3","reason":"dropped"})");
    EXPECT_LT(dropped, lines.size());
    // The search starts at the drop because the device also connected at startup; only a later
    // line proves that it rejoined.
    EXPECT_LT(IndexOf(lines, R"({"event":"connected","device":"SIM-ID-3"})", dropped), lines.size());
    // The will, then the goodbye at exit: the broker may pass the goodbye on after the simulator has gone.
    EXPECT_TRUE(probe.WaitFor(
        [](const std::vector<Testing::ProbeMessage>& got) {
            return std::count_if(got.begin(), got.end(), [](const Testing::ProbeMessage& m) {
                       return m.topic == "nubix/disconnected/SIM-ID-3";
                   }) >= 2;
        },
        10s))
        << probe.Count("nubix/disconnected/SIM-ID-3");

    // "bogus" stands on the ninth line of the script, the comment line included, hence the ":9".
    EXPECT_LT(
        IndexOf(lines,
                R"({"event":"error","command":"bogus","source":")" + script +
                    R"(:9","error":"unknown command \"bogus\"; commands: drop, rejoin, ping, tap, rfid, )"
                    R"(show, wait, help, quit"})"),
        lines.size());
    // The error goes to stderr as readable text too, even with --json.
    EXPECT_NE(sim.stderrText.find("nubix-sim: " + script + ":9: command \"bogus\": unknown command"),
              std::string::npos);

    // Ends up at the last snapshot in the output. It points into lines, which must not be changed
    // while it is in use.
    const Json* snapshot = nullptr;
    for (const auto& l : lines) {
        snapshot = l.value("event", "") == "snapshot" ? &l : snapshot;
    }
    ASSERT_NE(snapshot, nullptr);
    ASSERT_EQ((*snapshot)["devices"].size(), 3u);
    EXPECT_EQ((*snapshot)["devices"][0]["link"], "online");
    // The colour published by the probe, 255/0/0, has reached the device's state.
    EXPECT_EQ((*snapshot)["devices"][0]["components"][0]["colors"][0], "#ff0000");
}

// A refused login in human mode: the one report per device names the cause, and the password read from
// its file shows nowhere.
TEST(NubixSimExecutable, ARefusedLoginIsReportedOnceAndThePasswordNeverShown) {
    const Testing::BrokerCredentials credentials(Testing::BrokerCredentials::Users{{"table", "s3cret-pw"}});
    Testing::MosquittoBroker broker(Testing::BrokerSecurity::From(credentials, true, false));
    TempDir dir;
    // A wrong password, chosen long and unusual so that finding it in the output can hardly be
    // chance. The newline after it in the file is not part of the password.
    const std::string password = "not-the-password-4711";
    std::string file = dir.Write("pw.txt", password + "\n");
    std::string script = dir.Write("empty.txt", "");
    std::string address = "127.0.0.1:" + std::to_string(broker.Port());
    Child sim({"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--broker", address, "--broker-user", "table",
               "--broker-password-file", file, "--script", script});
    // The three devices' first attempts and a retry of each.
    ASSERT_TRUE(broker.WaitConnections(6, 20s));
    ASSERT_EQ(sim.Wait(20s), 0) << sim.stderrText;
    EXPECT_EQ(sim.stdoutText.find(password), std::string::npos);
    EXPECT_EQ(sim.stderrText.find(password), std::string::npos);
    const std::string all = sim.stdoutText + sim.stderrText;
    std::size_t reports = 0;
    for (auto at = all.find("not authorised"); at != std::string::npos; at = all.find("not authorised", at + 1)) {
        ++reports;
    }
    // At least six attempts were made, so the retries added no reports of their own.
    EXPECT_EQ(reports, 3u) << all; // one per device
}

// The byte ff cannot occur in UTF-8, and e9 would need two more bytes after it. Both commands are
// echoed in error lines, and JsonLines would throw if those bytes were copied there unchanged.
TEST(NubixSimExecutable, TypedBytesThatAreNotUtf8KeepTheJsonLinesValid) {
    Testing::MosquittoBroker broker;
    TempDir dir;
    std::string script = dir.Write("latin1.txt", "bogus\xff\n"
                                                 "rfid SIM-ID-2 enter caf\xe9\n"
                                                 "show\n");
    Child sim({"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--broker",
               "127.0.0.1:" + std::to_string(broker.Port()), "--script", script, "--json"});
    ASSERT_EQ(sim.Wait(20s), 0) << sim.stderrText;
    auto lines = JsonLines(sim.stdoutText);
    int commandErrors = 0;
    for (const auto& l : lines) {
        // Adds 1 for each line with a "command" key: one for "bogus" and one for the rfid command.
        // "show" succeeds and adds none.
        commandErrors += l.contains("command");
    }
    EXPECT_EQ(commandErrors, 2) << sim.stdoutText;
    // The run still ended in an orderly way, with the devices signing off last.
    EXPECT_EQ(lines.back().value("event", ""), "disconnected");
}

// Without --script the commands come from stdin, which is /dev/null here and ends at once. The
// device must still have connected and must say goodbye before the exit.
TEST(NubixSimExecutable, EndOfInputExitsCleanly) {
    Testing::MosquittoBroker broker;
    Testing::MqttProbe probe(broker.Port());
    probe.Subscribe("nubix/#");
    Child sim(
        {"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--broker", "127.0.0.1:" + std::to_string(broker.Port())});
    EXPECT_EQ(sim.Wait(20s), 0) << sim.stderrText;
    EXPECT_NE(sim.stdoutText.find("SIM-ID-2: connected"), std::string::npos) << sim.stdoutText;
    EXPECT_TRUE(probe.WaitForTopic("nubix/disconnected/SIM-ID-2", 2s));
}

// The arguments of a failing start and all that it may print to stderr. "{dir}" is replaced in
// stderrText as well, since the messages repeat the path.
struct BadStart {
    const char* name;
    std::vector<std::string> args; // "{dir}" becomes the temp dir
    std::string stderrText;
};

void PrintTo(const BadStart& c, std::ostream* os) {
    *os << c.name;
}

class NubixSimBadStart : public testing::TestWithParam<BadStart> {};

// No broker is started, as each of these runs has to fail before it needs one. The status must be
// 2, with stdout empty and stderr equal to the expected text.
TEST_P(NubixSimBadStart, ExitsTwoWithTheError) {
    TempDir dir;
    dir.Write("bad.json", R"({"devices": [{"type": "pocket"}]})");
    // Correct JSON syntax, but beyond the largest double, which is about 1.8e308.
    dir.Write("range.json", "1e999");
    // Opening a FIFO that has no writer normally blocks. A simulator that tried to read it would
    // hang, and Wait would return -1 instead of 2.
    ASSERT_EQ(::mkfifo((dir.path / "fifo").c_str(), 0600), 0);
    std::vector<std::string> args;
    // Copied by value, so the replacement leaves the shared test parameter alone. The 5 is the
    // length of "{dir}".
    for (std::string a : GetParam().args) {
        if (auto p = a.find("{dir}"); p != std::string::npos) {
            a.replace(p, 5, dir.path.string());
        }
        args.push_back(a);
    }
    std::string expected = GetParam().stderrText;
    if (auto p = expected.find("{dir}"); p != std::string::npos) {
        expected.replace(p, 5, dir.path.string());
    }
    Child sim(args);
    EXPECT_EQ(sim.Wait(10s), 2);
    EXPECT_EQ(sim.stdoutText, "");
    EXPECT_EQ(sim.stderrText, expected);
}

// /dev/zero can be opened but has no end, so it has to be refused for its type before any reading.
// A directory given as the script gets the same kind of message, with the option's name in front.
INSTANTIATE_TEST_SUITE_P(
    Cases, NubixSimBadStart,
    testing::Values(
        BadStart{"BadDeviceFile",
                 {"--devices", "{dir}/bad.json"},
                 "nubix-sim: {dir}/bad.json: /devices/0/id: missing; expected a non-empty string\n"},
        BadStart{"NumberOutOfRange",
                 {"--devices", "{dir}/range.json"},
                 "nubix-sim: {dir}/range.json: invalid JSON: number overflow parsing '1e999'\n"},
        BadStart{"DeviceFileIsAFifo",
                 {"--devices", "{dir}/fifo"},
                 "nubix-sim: {dir}/fifo: the device file is a FIFO, not a regular file; give the path of a "
                 "file\n"},
        BadStart{
            "DeviceFileNeverEnds",
            {"--devices", "/dev/zero"},
            "nubix-sim: /dev/zero: the device file is a character device, not a regular file; give the path "
            "of a file\n"},
        BadStart{"ScriptIsADirectory",
                 {"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--script", "{dir}"},
                 "nubix-sim: --script {dir}: is a directory, not a regular file; give the path of a file\n"},
        BadStart{"MissingScript",
                 {"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--script", "{dir}/none.txt"},
                 "nubix-sim: --script {dir}/none.txt: cannot open: No such file or directory\n"},
        BadStart{"BadBroker",
                 {"--devices", NUBIX_SIM_EXAMPLE_DEVICES, "--broker", "localhost"},
                 "nubix-sim: --broker \"localhost\": no port; expected HOST:PORT such as 127.0.0.1:1883\n"}),
    [](const testing::TestParamInfo<BadStart>& p) { return std::string(p.param.name); });

} // namespace
