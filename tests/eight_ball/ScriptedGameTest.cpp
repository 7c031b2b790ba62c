/*
 * Plays the shipped demo scene from the break to the last call inside the test process and
 * compares the referee's calls as text. PlayTheDemoGame turns a DemoRun into a fresh runtime and
 * scene, steps frames and hands back a Played. The game tests vary that one path: the plain demo,
 * a hook acting between frames, and a recorded run followed by a replay of its file. The last test
 * plays no game and checks how single record lines are parsed.
 */
#include "eight_ball/EightBallGame.h"
#include "eight_ball/EightBallTypes.h"
#include "eight_ball/GameRecord.h"
#include "eight_ball/GameReplay.h"
#include "eight_ball/PlayerInput.h"
#include "engine/core/support/Errors.h"
#include "support/TempDir.h"
#include "table_physics/BallTrace.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/physics/PhysicsWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <fstream>
#include <iterator>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace {

// The defaults give the plain demo game, and an empty path leaves its feature out. Setting a
// replay does not switch the scenario off, so a caller that replays must also clear scenario.
struct DemoRun {
    bool scenario = true; // the demo's scenario drives the players
    std::string record;   // a GameRecord writes here
    std::string replay;   // a GameReplay plays this record (in place of the scenario)
    std::string trace;    // every ball after every physics step
    int frames = 0;       // 0: until the game is over
    // After each frame, with the players' hands installed.
    std::function<void(Lumora::EightBallGame&, Lumora::PlayerInput&)> afterFrame;
};

// What remains of a run once its runtime is gone. The frame count can go back into DemoRun::frames
// to make a second run equally long; diverged stays 0 when nothing was replayed.
struct Played {
    std::vector<std::string> calls;
    int frames = 0;
    size_t diverged = 0;
};

// The game of `scripts/demo eight-ball`, run as the demo runs it (frames of 1/60 s, game time four times
// as fast), on the demo's scene without its device manager: the pockets' lights do not touch the balls.
Played PlayTheDemoGame(const DemoRun& run = {}) {
    Lumora::RegisterEightBallTypes();
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    runtime.time().timeScale = 4;
    Engine::PhysicsWorld::Install(runtime);
    const auto assets = runtime.assets().root();
    if (!run.trace.empty())
        BallTrace::Install(runtime, run.trace);
    if (run.scenario)
        runtime.AddService(std::make_unique<Engine::Scenario>(
            Engine::Scenario::Load(assets / "scenarios/eight_ball_demo.json")));
    nlohmann::json scene = nlohmann::json::parse(std::ifstream(assets / "scenes/eight_ball.json"));
    auto& objects = scene["objects"];
    // remove_if moves the kept objects forward in their old order and erase cuts off the tail. The
    // lambda needs a name in each object, since operator[] on a const json requires the key to
    // exist.
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [](const nlohmann::json& o) { return o["name"] == "GameManager"; }),
                  objects.end());
    Engine::SceneLoader::LoadSceneJson(runtime, scene, "eight_ball.json without its GameManager");
    auto* game = runtime.scene().FindObjectOfType<Lumora::EightBallGame>();
    // ASSERT_NE cannot be used in a function that returns a value, so the failure is noted and an
    // empty result returned by hand.
    EXPECT_NE(game, nullptr);
    if (!game)
        return {};
    // The recording and replaying components get their paths before the first Step, so they are in
    // place from the first frame.
    if (!run.record.empty())
        game->sceneObject().AddComponent<Lumora::GameRecord>().path = run.record;
    Lumora::GameReplay* replay = nullptr;
    if (!run.replay.empty()) {
        replay = &game->sceneObject().AddComponent<Lumora::GameReplay>();
        replay->path = run.replay;
    }
    Lumora::PlayerInput& hands = Lumora::PlayerInput::Install(runtime);
    Played out;
    // A set frame count is run in full, even past the end of the game. Otherwise the loop stops at
    // GamePhase::Over or after 60 * 200 = 12000 frames, which is 200 s of frames and 800 s of game
    // time, so a stuck game still returns.
    for (; run.frames ? out.frames < run.frames
                      : out.frames < 60 * 200 && game->state().phase != Lumora::GamePhase::Over;
         ++out.frames) {
        runtime.Step(1.0 / 60);
        if (run.afterFrame)
            run.afterFrame(*game, hands);
    }
    // The game and the replay belong to the runtime, which is destroyed on return, so their
    // results are copied out first.
    for (const Lumora::RefereeCall& call : game->calls())
        out.calls.push_back(call.ToString());
    out.diverged = replay ? replay->diverged() : 0;
    return out;
}

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened reads as an empty
// string, without an error.
std::string Contents(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(ScriptedGame, TheDemoGamePlaysToItsEndWithTheExpectedCalls) {
    const std::vector<std::string> expected{
        "shot 1, Player 1 (break): legal; Player 2 to shoot",
        "shot 2, Player 2: legal, potted Ball03, takes solids; Player 2 continues",
        "shot 3, Player 2: legal, potted Ball07; Player 2 continues",
        "shot 4, Player 2: legal, potted Ball02 Ball09; Player 2 continues",
        "shot 5, Player 2: legal, potted Ball01; Player 2 continues",
        "shot 6, Player 2: legal; Player 1 to shoot",
        "shot 7, Player 1: legal, potted Ball11; Player 1 continues",
        "shot 8, Player 1: legal, potted Ball10; Player 1 continues",
        "shot 9, Player 1: foul (wrong ball first); Player 2 to shoot, ball in hand",
        "shot 10, Player 2: legal, potted Ball05; Player 2 continues",
        "shot 11, Player 2: legal, potted Ball04; Player 2 continues",
        "shot 12, Player 2: foul (wrong ball first); Player 1 to shoot, ball in hand",
        "shot 13, Player 1: legal, potted Ball12; Player 1 continues",
        "shot 14, Player 1: legal, potted Ball13; Player 1 continues",
        "shot 15, Player 1: legal, potted Ball14; Player 1 continues",
        "shot 16, Player 1: legal; Player 2 to shoot",
        "shot 17, Player 2: foul (wrong ball first); Player 1 to shoot, ball in hand",
        "shot 18, Player 1: legal, potted Ball15; Player 1 continues",
        "shot 19, Player 1: legal, potted Ball08; Player 1 wins (the eight in the called pocket)",
    };
    EXPECT_EQ(PlayTheDemoGame().calls, expected);
}

// Shot 18 leaves Player 1 on the eight: a click on a pocket calls it. The click is done in the frame the
// demo's own call (NorthWest) comes in, after it: the last call holds, so the eight in NorthWest is in an
// uncalled pocket.
TEST(ScriptedGame, OnTheEightAClickOnAPocketCallsIt) {
    std::string answer;
    std::optional<Lumora::PocketEnum> afterTheClick;
    DemoRun run;
    run.afterFrame = [&](Lumora::EightBallGame& game, Lumora::PlayerInput& hands) {
        // 18 calls and no shot in progress mark the gap between the verdict on shot 18 and the
        // strike of shot 19.
        if (game.calls().size() != 18 || game.shotInProgress())
            return;
        // The first frame in the gap clicks, and the non-empty reply marks that as done. The
        // pocket is read a frame later, so a call that replaced the click in between would show.
        if (answer.empty())
            answer = hands.Click(game, {0.6f, 0, 1.2f}, Lumora::PocketEnum::NorthEast);
        else if (!afterTheClick)
            afterTheClick = game.state().calledPocket;
    };
    const Played played = PlayTheDemoGame(run);
    EXPECT_EQ(answer, "Player 1 calls the eight in NorthEast");
    EXPECT_EQ(afterTheClick, Lumora::PocketEnum::NorthEast);
    // back() on an empty vector is undefined, so a game cut short has to stop here.
    ASSERT_EQ(played.calls.size(), 19u);
    EXPECT_EQ(played.calls.back(), "shot 19, Player 1: legal, potted Ball08; Player 2 wins (the eight in an uncalled pocket)");
}

TEST(ScriptedGame, TheRecordedGameReplaysWithTheSameCallsAndABitIdenticalTrace) {
    Testing::TempDir dir("eight-ball-replay");
    DemoRun recording;
    recording.record = (dir / "game.jsonl").string();
    recording.trace = (dir / "played.csv").string();
    const Played played = PlayTheDemoGame(recording);
    ASSERT_GT(played.calls.size(), 10u);
    DemoRun replaying;
    replaying.scenario = false;
    replaying.replay = recording.record;
    replaying.trace = (dir / "replayed.csv").string();
    // The same number of frames lets the two traces be compared byte for byte, whether or not the
    // replay reaches the end of the game.
    replaying.frames = played.frames;
    const Played replayed = PlayTheDemoGame(replaying);
    EXPECT_EQ(replayed.calls, played.calls);
    EXPECT_EQ(replayed.diverged, 0u);
    const std::string trace = Contents(dir / "played.csv");
    // Two missing or empty traces would compare equal, so the size is checked as well.
    EXPECT_GT(trace.size(), 100000u);
    // EXPECT_EQ would print both long traces on a mismatch, hence the plain comparison.
    EXPECT_TRUE(trace == Contents(dir / "replayed.csv")) << "the traces differ";
}

TEST(GameRecordLines, AnActionThatIsNoActionIsRefusedNamingTheLineAndTheField) {
    const std::vector<std::pair<std::string, std::string>> bad{
        {R"({"method": "Shoot", "direction": [0, 0, 1], "speed": 2})", "rec:7: \"time\": expected"},
        {R"({"time": 1, "method": "Jump"})", "rec:7: \"method\": expected one of Shoot"},
        {R"({"time": 1, "method": "Shoot", "direction": [0, 1], "speed": 2})",
         "\"direction\": expected three"},
        {R"({"time": 1, "method": "ShootAt", "ball": 16, "pocket": "East", "speed": 2})",
         "\"ball\": expected"},
        {R"({"time": 1, "method": "CallPocket", "pocket": "Middle"})", "\"pocket\": expected one of"},
        {R"({"time": 1, "method": "PlaceCueBall"})", "\"position\": expected"},
    };
    for (const auto& [line, says] : bad) {
        try {
            Lumora::GameAction::FromJson(nlohmann::json::parse(line), "rec:7");
            // Reached when nothing was thrown. An exception other than FormatError is not caught
            // here and fails the test through gtest.
            ADD_FAILURE() << "accepted " << line;
        } catch (const Engine::FormatError& e) {
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
    }
    const Lumora::GameAction a = Lumora::GameAction::AimedShot(13, Lumora::PocketEnum::NorthWest, 2);
    EXPECT_EQ(Lumora::GameAction::FromJson(a.ToJson(), "rec:1"), a);
}

} // namespace
