#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <sys/stat.h>
#include <sys/wait.h>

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
                               "--prefs", "--trace"})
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
