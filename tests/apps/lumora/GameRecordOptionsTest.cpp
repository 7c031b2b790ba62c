/*
 * Runs the built lumora as a child process and judges it by its exit code, its printed text and
 * the files it leaves behind. The first test records a scripted game, replays the record in a
 * second run and compares the traces of the two runs byte for byte. The second gives lumora
 * unusable records and options that clash, and expects exit code 2 with a message naming the
 * cause. Each run has ended before its results are read, so one run's output file can be the next
 * one's input.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/TempDir.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace {

struct AppRun {
    int exitCode;
    std::string output;
};

// The built lumora with fixed arguments; port 1 on loopback has no broker, so the pockets stay offline.
AppRun RunRecordingLumora(const std::string& arguments) {
    std::string command = LUMORA_APP_PATH;
    command += " --broker 127.0.0.1:1 ";
    // Pasted in unquoted, so the shell splits it at spaces: a path containing a space would arrive
    // as two arguments.
    command += arguments;
    // The pipe carries standard output only; without this, error messages would be missing from
    // the text the tests search.
    command += " 2>&1";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 512> buffer{};
    // Takes at most 511 characters at a time, so a longer line arrives in pieces and is joined
    // here. The loop ends when the writing side closes.
    while (std::fgets(buffer.data(), buffer.size(), pipe))
        output += buffer.data();
    // Waits for the process to end, so the record and trace files are complete once this function
    // returns.
    const int status = ::pclose(pipe);
    // The status packs the exit code with the way the process ended, so it has to be decoded. An
    // abnormal end gives -1, which matches neither the 0 nor the 2 that the tests expect.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// A file that cannot be opened gives an empty string, not an error.
std::string FileText(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

const std::string EightBallScene = std::string(LUMORA_SOURCE_DIR) + "/assets/scenes/eight_ball.json";

// The first three shots of the demo's game, then the end of the run between two shots' strikes.
constexpr const char* ShortGame = R"({"steps": [
  {"at": 1, "object": "EightBall", "component": "Lumora.EightBallGame", "method": "Shoot", "args": [[0.02, 0, 1], 7]},
  {"at": 8, "object": "EightBall", "component": "Lumora.EightBallGame", "method": "ShootAt", "args": [2, "SouthWest", 2]},
  {"at": 12.5, "object": "EightBall", "component": "Lumora.EightBallGame", "method": "ShootAt", "args": [2, "East", 3]},
  {"at": 17, "quit": true}]})";

} // namespace

// The replay takes the record's frame rate and time scale by itself and ends where the recording did.
TEST(GameRecordOptions, AScriptedGameRecordedReplaysWithTheSameCallsAndABitIdenticalTrace) {
    Testing::TempDir dir("lumora-record");
    // The unnamed stream closes at the end of this statement, so the scenario is on disk before
    // lumora starts.
    std::ofstream(dir / "short.json") << ShortGame;
    const AppRun recorded = RunRecordingLumora("--scene " + EightBallScene + " --scenario " +
                                            (dir / "short.json").string() + " --fast --time-scale 4 --record " +
                                            (dir / "game.jsonl").string() + " --trace " +
                                            (dir / "recorded.csv").string());
    ASSERT_EQ(recorded.exitCode, 0) << recorded.output;
    const std::string record = FileText(dir / "game.jsonl");
    EXPECT_THAT(record, ::testing::HasSubstr(R"("record":"eight-ball")"));
    EXPECT_THAT(record, ::testing::HasSubstr(R"("call":"shot 3, Player 2: legal)"));
    EXPECT_THAT(record, ::testing::HasSubstr(R"({"end":)"));

    // No scenario is passed here: the shots can only come from the record.
    const AppRun replayed = RunRecordingLumora("--scene " + EightBallScene + " --fast --replay " +
                                            (dir / "game.jsonl").string() + " --trace " +
                                            (dir / "replayed.csv").string());
    ASSERT_EQ(replayed.exitCode, 0) << replayed.output;
    EXPECT_THAT(replayed.output, ::testing::HasSubstr("EightBall replay: shot 3 as recorded"));
    EXPECT_THAT(replayed.output, ::testing::HasSubstr("3 of 3 calls as recorded"));
    EXPECT_THAT(replayed.output, ::testing::Not(::testing::HasSubstr("differs")));
    const std::string trace = FileText(dir / "recorded.csv");
    // Also guards the comparison below, since two missing traces would both read as empty and
    // compare equal.
    EXPECT_GT(trace.size(), 100000u); // 850 steps of 16 balls
    // A plain comparison inside EXPECT_TRUE keeps a failure from printing both traces in full.
    EXPECT_TRUE(trace == FileText(dir / "replayed.csv")) << "the replayed trace differs from the recorded one";
}

TEST(GameRecordOptions, ScenesWithoutAGameBadRecordsAndClashingOptionsExitWithTwoAndSayWhy) {
    Testing::TempDir dir("lumora-record");
    const std::string bad = (dir / "bad.jsonl").string();
    std::ofstream(bad) << R"({"record": "eight-ball", "fps": 60, "timeScale": 4})" << "\n\n"
                       << R"({"time": 1, "method": "Shoot", "speed": 2})" << "\n";
    const std::string good = (dir / "good.jsonl").string();
    // A complete record, so the clashing options are the reason for refusal in the cases that use
    // it.
    std::ofstream(good) << R"({"record": "eight-ball", "fps": 60, "timeScale": 4})" << "\n"
                        << R"({"time": 1, "method": "Shoot", "direction": [0, 0, 1], "speed": 2})" << "\n";
    const std::string deep = (dir / "deep.jsonl").string();
    std::ofstream(deep) << std::string(200, '[') << std::string(200, ']') << "\n";
    const std::string notJson = (dir / "notes.txt").string();
    std::ofstream(notJson) << "shot 1: a fine break\n";
    struct Case {
        std::string args, says;
    };
    for (const Case& c : {
             Case{"--scene " + std::string(LUMORA_SOURCE_DIR) + "/assets/scenes/empty.json --frames 1 --record " +
                      (dir / "r.jsonl").string(),
                  "--record: the scene " + std::string(LUMORA_SOURCE_DIR) +
                      "/assets/scenes/empty.json has no Lumora.EightBallGame to record; use a scene with one"},
             Case{"--scene " + EightBallScene + " --replay " + bad, bad + ":3: \"direction\": expected"},
             Case{"--scene " + EightBallScene + " --replay " + notJson,
                  notJson + ":1: not a JSON object; each line of a game record is one"},
             Case{"--scene " + EightBallScene + " --replay " + deep, deep + ":1: /0/0/0/0"},
             Case{"--scene " + EightBallScene + " --replay /dev/zero",
                  "the game record '/dev/zero' is a character device, not a regular file"},
             Case{"--scene " + EightBallScene + " --replay " + (dir / "missing.jsonl").string(),
                  "cannot read the game record"},
             Case{"--scene " + EightBallScene + " --replay " + good + " --scenario " + good,
                  "give one of the two"},
             Case{"--scene " + EightBallScene + " --replay " + good + " --record " + good,
                  "would overwrite the record being replayed"},
             Case{"--scene " + EightBallScene + " --frames 1 --record " + (dir / "no/such/r.jsonl").string(),
                  "no/such/r.jsonl: cannot open it for writing"},
         }) {
        const AppRun r = RunRecordingLumora(c.args);
        // EXPECT rather than ASSERT, so one failing case does not hide the results of those after
        // it.
        EXPECT_EQ(r.exitCode, 2) << c.args << "\n" << r.output;
        EXPECT_THAT(r.output, ::testing::HasSubstr(c.says)) << c.args;
    }
}
