#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Result {
    int exitCode;
    std::string output;
};

// Runs the built lumora with fixed arguments (no outside input reaches the shell).
Result RunLumora(const std::string& arguments) {
    // Appended in steps: GCC 12 warns falsely (array-bounds) on a chain of + that starts from a literal.
    std::string command = LUMORA_APP_PATH;
    command += " ";
    command += arguments;
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

const std::string Source = LUMORA_SOURCE_DIR;

} // namespace

TEST(LumoraApp, RunsTheEmptySceneForSomeFrames) {
    Result r = RunLumora("--scene " + Source + "/assets/scenes/empty.json --frames 10 --fast");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("lumora: 10 frames"));
}

TEST(LumoraApp, BadFilesAndOptionsExitWithTwoAndSayWhy) {
    Testing::TempDir temp("lumora-app");
    const std::filesystem::path& dir = temp.path();
    std::ofstream(dir / "bad.json") << R"({"objects": [{"layer": 99}]})";
    ASSERT_EQ(::mkfifo((dir / "fifo.json").c_str(), 0600), 0);
    std::ofstream(dir / "huge.json").close();
    std::filesystem::resize_file(dir / "huge.json", (16u << 20) + 1); // sparse: one byte over the limit
    struct Case {
        std::string args, message;
    };
    for (const Case& c :
         {Case{"--scene " + (dir / "bad.json").string() + " --frames 1",
               (dir / "bad.json").string() + ": /objects/0/layer: expected a layer in 0..31, got 99"},
          Case{"--scene " + (dir / "missing.json").string(), "cannot open the file"},
          Case{"--scene " + (dir / "fifo.json").string(),
               "fifo.json: the file is a FIFO, not a regular file"},
          Case{"--scene " + (dir / "huge.json").string(),
               "huge.json: the file is 16777217 bytes, more than the 16 MiB a file of this kind may hold"},
          Case{"--scene " + Source + "/assets/scenes/empty.json --broker nohost", "expected HOST:PORT"},
          Case{"--scene " + Source + "/assets/scenes/empty.json --log-level loud", "--log-level must be"},
          Case{"--frames 3", "--scene is required"},
          Case{"--scene " + Source + "/assets/scenes/empty.json --trace " +
                   (dir / "no/such/folder.csv").string(),
               "no/such/folder.csv: cannot open it for writing"}}) {
        Result r = RunLumora(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
        EXPECT_THAT(r.output, ::testing::HasSubstr(c.message)) << c.args;
    }
}

TEST(LumoraApp, PreferencesThatAreNotAFileAreRefusedAtStart) {
    // Would read for ever without the regular-file rule.
    Result r =
        RunLumora("--scene " + Source + "/assets/scenes/empty.json --frames 1 --fast --prefs /dev/zero");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output,
                ::testing::HasSubstr("Preferences file /dev/zero is a character device, not a regular "
                                     "file"));
}

TEST(LumoraApp, HelpTellsTheOptions) {
    Result r = RunLumora("--help");
    EXPECT_EQ(r.exitCode, 0);
    for (const char* option : {"--scene", "--frames", "--fps", "--fast", "--steady", "--scenario", "--broker",
                               "--prefs", "--trace", "--record", "--replay"})
        EXPECT_THAT(r.output, ::testing::HasSubstr(option));
}

// The demo's scenario on the physics table: each scripted shot pots a ball by physics alone (a change to the
// table's physics that breaks this needs the shots chosen again), and the trace has every ball at every step.
// Port 1 on loopback has no broker: the game runs without devices.
TEST(LumoraApp, ThePoolDemoPotsABallWithEveryShotAndTracesEveryStep) {
    Testing::TempDir temp("lumora-app");
    const std::string trace = (temp.path() / "trace.csv").string();
    Result r = RunLumora("--scene " + Source + "/assets/scenes/pool_table.json --scenario " + Source +
                         "/assets/scenarios/pool_demo.json --fast --broker 127.0.0.1:1 --trace " + trace);
    ASSERT_EQ(r.exitCode, 0) << r.output;

    std::vector<int> scoredAfterShot;
    std::istringstream log(r.output);
    for (std::string line; std::getline(log, line);) {
        if (line.rfind("Scenario: shot ", 0) == 0)
            scoredAfterShot.push_back(0);
        else if (line.rfind("IOTController Scored: ", 0) == 0 && !scoredAfterShot.empty())
            ++scoredAfterShot.back();
    }
    EXPECT_EQ(scoredAfterShot, (std::vector<int>{1, 1, 1, 1})) << r.output;

    std::ifstream in(trace);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "step,time,ball,x,y,z,vx,vy,vz");
    size_t rows = 0;
    for (std::string line; std::getline(in, line);)
        ++rows;
    // 44 s of game time in steps of 0.02 s, sixteen balls each.
    EXPECT_EQ(rows % 16, 0u);
    EXPECT_NEAR(static_cast<double>(rows / 16), 2200, 1);
}

TEST(LumoraApp, DeeplyNestedFilesAreRefusedWithTheirPlace) {
    Testing::TempDir temp("lumora-app");
    const std::filesystem::path& dir = temp.path();
    auto nested = [](int depth, const std::string& open, const std::string& leaf, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i)
            text += open;
        text += leaf;
        for (int i = 0; i < depth; ++i)
            text += close;
        return text;
    };
    auto repeat = [](int times, const std::string& token) {
        std::string text;
        for (int i = 0; i < times; ++i)
            text += token;
        return text;
    };
    // Scene objects two levels a generation (object, children list): 20 000 generations, a 300 KB file.
    std::ofstream(dir / "children.json")
        << R"({"objects": [)" << nested(20000, R"({"children": [)", "{}", "]}") << "]}";
    // A deep value where an enumeration is expected.
    std::ofstream(dir / "enum.json")
        << R"({"objects": [{"components": [{"type": "Lumora.IOTController", "fields": {"pocketsDeviceConfigs": )"
        << R"([{"pocketLocation": )" << nested(20000, "[", "0", "]") << "}]}}]}]}";
    std::ofstream(dir / "scenario.json") << R"({"steps": [{"at": 1, "object": "GameManager", "method": "X", )"
                                         << R"("args": )" << nested(20000, R"({"a": )", "0", "}") << "}]}";
    const std::string scene = "--scene " + Source + "/assets/scenes/empty.json --frames 1 --fast";
    const std::string enumPointer = "/objects/0/components/0/fields/pocketsDeviceConfigs/0/pocketLocation";
    struct Case {
        std::string args, message;
    };
    for (const Case& c : {
             Case{"--scene " + (dir / "children.json").string(),
                  "children.json: /objects/0" + repeat(63, "/children/0") +
                      ": lists and objects nest deeper than 128 levels here"},
             Case{"--scene " + (dir / "enum.json").string(),
                  "enum.json: " + enumPointer + repeat(128 - 8, "/0") + ": lists and objects nest deeper"},
             Case{scene + " --scenario " + (dir / "scenario.json").string(),
                  "scenario.json: /steps/0/args" + repeat(128 - 3, "/a") + ": lists and objects nest deeper"},
         }) {
        Result r = RunLumora(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output.substr(0, 2000);
        EXPECT_THAT(r.output, ::testing::HasSubstr(c.message)) << c.args;
    }
}

TEST(LumoraApp, ErrorsQuoteOnlyAShortPrefixOfAValue) {
    Testing::TempDir temp("lumora-app");
    const std::filesystem::path& dir = temp.path();
    const std::string huge(1 << 20, 'x');
    const std::string prefix = R"({"objects": [{"components": [{"type": "Lumora.IOTController", "fields": {)"
                               R"("pocketsDeviceConfigs": [{"pocketLocation": )";
    std::ofstream(dir / "string.json") << prefix << '"' << huge << "\"}]}}]}]}";
    std::ofstream(dir / "list.json") << prefix << "[\"" << huge << "\", 1]}]}}]}]}";
    std::ofstream(dir / "type.json") << R"({"objects": [{"components": [{"type": ")" << huge << "\"}]}]}";
    for (const char* file : {"string.json", "list.json", "type.json"}) {
        Result r = RunLumora("--scene " + (dir / file).string());
        EXPECT_EQ(r.exitCode, 2) << file;
        EXPECT_THAT(r.output, ::testing::HasSubstr(std::string(file) + ": /objects/0/components/0/"));
        EXPECT_THAT(r.output, ::testing::HasSubstr("xxxxxxxx"));
        EXPECT_LT(r.output.size(), 4096u) << r.output.substr(0, 4096);
    }
}

namespace {

// Runs lumora with `arguments` (no shell) as a script's background job starts it, SIGINT ignored, and with
// both stop signals blocked until lumora itself lets them in, then sends `signal` at once: the signal is
// sure to come before lumora could have installed anything.
Result RunLumoraStoppedAtOnce(const std::vector<std::string>& arguments, int signal) {
    int out[2];
    if (::pipe(out) != 0)
        return {-1, "pipe failed"};
    // Built before the fork: the child of a threaded process may only call async-signal-safe functions.
    std::vector<char*> argv{const_cast<char*>(LUMORA_APP_PATH)};
    for (const std::string& a : arguments)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    sigset_t stops, previous;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    ::pthread_sigmask(SIG_BLOCK, &stops, &previous);
    // Ignored before the fork: a child that set it after the signal came would discard it.
    struct sigaction ignore {}, interrupt {};
    ignore.sa_handler = SIG_IGN;
    ::sigaction(SIGINT, &ignore, &interrupt);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::dup2(out[1], 2);
        ::close(out[0]);
        ::close(out[1]);
        ::execv(LUMORA_APP_PATH, argv.data());
        ::_exit(127);
    }
    ::sigaction(SIGINT, &interrupt, nullptr);
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(out[1]);
    ::kill(pid, signal);
    std::string output;
    std::array<char, 512> buffer{};
    for (ssize_t n; (n = ::read(out[0], buffer.data(), buffer.size())) > 0;)
        output.append(buffer.data(), static_cast<size_t>(n));
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status), output};
}

} // namespace

// A stop signal that comes before the run starts (an early Ctrl-C, a script's SIGTERM) ends it before its
// first frame with the scene closed normally: not killed with 130, not ignored as a background job.
TEST(LumoraApp, AStopSignalBeforeTheFirstFrameEndsTheRunCleanly) {
    for (int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(::strsignal(signal));
        Result r = RunLumoraStoppedAtOnce(
            {"--scene", Source + "/assets/scenes/empty.json", "--frames", "100000", "--fast"}, signal);
        EXPECT_EQ(r.exitCode, 0) << r.output;
        EXPECT_THAT(r.output, ::testing::HasSubstr("lumora: stopped by a signal"));
        EXPECT_THAT(r.output, ::testing::HasSubstr("lumora: 0 frames"));
    }
}

// A time scale the machine cannot step slows the game: the run at the largest scale ends (it used to run
// 277 s for 10 frames of the pool table), each frame advancing game time by its bound of 5 s. Beyond the
// range the option is refused.
TEST(LumoraApp, TheTimeScaleIsBoundedAndChecked) {
    Result r = RunLumora("--scene " + Source + "/assets/scenes/pool_table.json --frames 10 --fast --time-scale " +
                         "100000 --broker 127.0.0.1:1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_THAT(r.output, ::testing::HasSubstr("lumora: 10 frames, 50 s of game time"));
    for (const char* bad : {"1e7", "1e30", "-1", "nan"}) {
        Result refused = RunLumora("--scene " + Source + "/assets/scenes/empty.json --frames 1 --time-scale " + bad);
        EXPECT_EQ(refused.exitCode, 2) << bad << "\n" << refused.output;
        EXPECT_THAT(refused.output, ::testing::HasSubstr("--time-scale must be a number from 0 to 100000"))
            << bad;
    }
}

// An RFID reader whose OnEnter is bound to its own Enter: the scenario's Enter ended in SIGSEGV. The loop is
// cut with one error naming it, and the run goes on to the scenario's quit.
TEST(LumoraApp, AnEventBoundToItsOwnRaiserIsCutAndTheGameGoesOn) {
    Testing::TempDir temp("lumora-app");
    const std::filesystem::path& dir = temp.path();
    std::ofstream(dir / "reader.json") << R"({"objects": [{"id": 1, "name": "Reader", "components": [
        {"type": "Nubix.Device", "fields": {"deviceId": "RFID-1"}},
        {"type": "Nubix.Example.RFIDReader", "fields": {"OnEnter": [
            {"target": 1, "component": "Nubix.Example.RFIDReader", "method": "Enter"}]}}]}]})";
    std::ofstream(dir / "enter.json") << R"({"steps": [
        {"at": 0.1, "object": "Reader", "component": "Nubix.Example.RFIDReader", "method": "Enter", "args": ["04:A3"]},
        {"at": 0.5, "log": "after the loop"},
        {"at": 0.6, "quit": true}]})";
    Result r = RunLumora("--scene " + (dir / "reader.json").string() + " --scenario " +
                         (dir / "enter.json").string() + " --fast --broker 127.0.0.1:1");
    EXPECT_EQ(r.exitCode, 0) << r.output.substr(0, 4000);
    EXPECT_THAT(r.output, ::testing::HasSubstr("An event raises itself: Nubix.Example.RFIDReader.Enter on "
                                               "'Reader' -> the same event again"));
    EXPECT_THAT(r.output, ::testing::HasSubstr("after the loop"));
}

// Files that parse but make no sense, and templates that contain themselves: each refused with exit 2, the
// file and the place or the chain of files named. Scenes that name templates and settings read them from a
// private assets folder.
TEST(LumoraApp, FilesThatMakeNoSenseAreRefusedWithTheFieldOrTheChain) {
    Testing::TempDir temp("lumora-app");
    const std::filesystem::path& dir = temp.path();
    std::filesystem::create_directories(dir / "assets/templates");
    std::filesystem::create_directories(dir / "assets/settings");
    auto write = [&](const std::string& file, const std::string& text) { std::ofstream(dir / file) << text; };
    auto ring = [](const std::string& name, const std::string& segment) {
        return R"({"name": ")" + name + R"(", "components": [{"type": "Nubix.Example.ColorRingSprite", )" +
               R"("fields": {"segmentPrefab": ")" + segment + R"("}}]})";
    };
    auto sceneOf = [&](const std::string& segment) {
        return R"({"objects": [)" + ring("Ring", segment) + "]}";
    };
    const std::string table = R"({"id": "t", "labels": ["TABLE"], "position": [0, 0.75, 0], "rotation": [-90, 0, 0], )";
    write("tiny.json", R"({"anchors": [)" + table + R"("plane": {"width": 1e-6, "height": 0.9}}]})");
    write("denormal.json", R"({"anchors": [)" + table + R"("volume": {"width": 1, "height": 1e-45, "depth": 1}}]})");
    write("twice.json", R"({"anchors": [)" + table + R"("plane": {"width": 1.6, "height": 0.9, "width": -3}}]})");
    write("named.json", R"({"name": [[[[1]]]], "anchors": []})");
    write("scene-twice.json", R"({"objects": [{"name": "A", "layer": 1, "layer": 2}]})");
    write("scene-name.json", R"({"name": {"a": 1}, "objects": []})");
    write("scenario-twice.json", R"({"steps": [{"at": 1, "quit": true, "at": 2}]})");
    write("assets/templates/self.json", ring("Self", "templates/self.json"));
    write("assets/templates/a.json", ring("A", "templates/b.json"));
    write("assets/templates/b.json", ring("B", "templates/c.json"));
    write("assets/templates/c.json", ring("C", "templates/a.json"));
    write("assets/templates/keys.json", R"({"name": "K", "name": "L"})");
    write("self-scene.json", sceneOf("templates/self.json"));
    write("cycle-scene.json", sceneOf("templates/a.json"));
    write("keys-scene.json", sceneOf("templates/keys.json"));
    write("assets/settings/twice.json", R"({"type": "Nubix.Settings", "fields": {"host": "a", "port": 1, "port": 2}})");
    write("settings-scene.json", R"({"objects": [{"name": "M", "components": [{"type": "Nubix.NubixManager", )"
                                 R"("fields": {"settings": "settings/twice.json"}}]}]})");
    const std::string assets = " --assets " + (dir / "assets").string() + " --frames 1 --fast --broker 127.0.0.1:1";
    const std::string room = "--scene " + Source + "/assets/scenes/pool_room.json --frames 1 --fast "
                             "--broker 127.0.0.1:1 --room ";
    const std::string empty = "--scene " + Source + "/assets/scenes/empty.json --frames 1 --fast";
    struct Case {
        std::string args, message;
    };
    for (const Case& c : {
             Case{room + (dir / "tiny.json").string(),
                  "tiny.json: anchor \"t\" /anchors/0/plane/width: expected a size of at least 0.001 m (1 mm), "
                  "got 1e-06"},
             Case{room + (dir / "denormal.json").string(),
                  "denormal.json: anchor \"t\" /anchors/0/volume/height: expected a size of at least 0.001 m"},
             Case{room + (dir / "twice.json").string(),
                  "twice.json: /anchors/0/plane/width: the key \"width\" appears twice in this object"},
             Case{room + (dir / "named.json").string(),
                  "named.json: /name: expected the room's name as a string, got a list"},
             Case{"--frames 1 --fast --scene " + (dir / "scene-twice.json").string(),
                  "scene-twice.json: /objects/0/layer: the key \"layer\" appears twice"},
             Case{"--frames 1 --fast --scene " + (dir / "scene-name.json").string(),
                  "scene-name.json: /name: expected the scene's name as a string, got an object"},
             Case{empty + " --scenario " + (dir / "scenario-twice.json").string(),
                  "scenario-twice.json: /steps/0/at: the key \"at\" appears twice"},
             Case{"--scene " + (dir / "keys-scene.json").string() + assets,
                  "assets/templates/keys.json: /name: the key \"name\" appears twice"},
             Case{"--scene " + (dir / "settings-scene.json").string() + assets,
                  "assets/settings/twice.json: /fields/port: the key \"port\" appears twice"},
             Case{"--scene " + (dir / "self-scene.json").string() + assets,
                  "the files refer to each other in a cycle, assets/templates/self.json -> "
                  "assets/templates/self.json"},
             Case{"--scene " + (dir / "cycle-scene.json").string() + assets,
                  "the files refer to each other in a cycle, assets/templates/a.json -> assets/templates/b.json "
                  "-> assets/templates/c.json -> assets/templates/a.json"},
         }) {
        Result r = RunLumora(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output.substr(0, 2000);
        EXPECT_THAT(r.output, ::testing::HasSubstr(c.message)) << c.args;
    }
}
