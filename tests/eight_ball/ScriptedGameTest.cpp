#include "eight_ball/EightBallGame.h"
#include "eight_ball/EightBallTypes.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/physics/PhysicsWorld.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The game of `scripts/demo eight-ball`, run as the demo runs it (frames of 1/60 s, game time four times
// as fast), on the demo's scene without its device manager: the pockets' lights do not touch the balls.
std::vector<std::string> PlayTheDemoGame() {
    Lumora::RegisterEightBallTypes();
    Engine::Runtime runtime(std::make_unique<Engine::ManualClock>());
    runtime.time().timeScale = 4;
    Engine::PhysicsWorld::Install(runtime);
    const auto assets = runtime.assets().root();
    runtime.AddService(std::make_unique<Engine::Scenario>(
        Engine::Scenario::Load(assets / "scenarios/eight_ball_demo.json")));
    nlohmann::json scene = nlohmann::json::parse(std::ifstream(assets / "scenes/eight_ball.json"));
    auto& objects = scene["objects"];
    objects.erase(std::remove_if(objects.begin(), objects.end(),
                                 [](const nlohmann::json& o) { return o["name"] == "GameManager"; }),
                  objects.end());
    Engine::SceneLoader::LoadSceneJson(runtime, scene, "eight_ball.json without its GameManager");
    auto* game = runtime.scene().FindObjectOfType<Lumora::EightBallGame>();
    EXPECT_NE(game, nullptr);
    if (!game)
        return {};
    for (int frame = 0; frame < 60 * 200 && game->state().phase != Lumora::GamePhase::Over; ++frame)
        runtime.Step(1.0 / 60);
    std::vector<std::string> calls;
    for (const Lumora::RefereeCall& call : game->calls())
        calls.push_back(call.ToString());
    return calls;
}

TEST(ScriptedGame, TheDemoGamePlaysToItsEndWithTheExpectedCalls) {
    const std::vector<std::string> expected{
        "shot 1, Player 1 (break): legal; Player 2 to shoot",
        "shot 2, Player 2: legal, potted Ball13, takes stripes; Player 2 continues",
        "shot 3, Player 2: legal, potted Ball12; Player 2 continues",
        "shot 4, Player 2: legal, potted Ball14; Player 2 continues",
        "shot 5, Player 2: legal; Player 1 to shoot",
        "shot 6, Player 1: legal, potted Ball03; Player 1 continues",
        "shot 7, Player 1: legal; Player 2 to shoot",
        "shot 8, Player 2: legal, potted Ball09; Player 2 continues",
        "shot 9, Player 2: legal, potted Ball10; Player 2 continues",
        "shot 10, Player 2: legal, potted Ball11; Player 2 continues",
        "shot 11, Player 2: foul (wrong ball first); Player 1 to shoot, ball in hand",
        "shot 12, Player 1: legal, potted Ball04; Player 1 continues",
        "shot 13, Player 1: legal, potted Ball07; Player 1 continues",
        "shot 14, Player 1: legal; Player 2 to shoot",
        "shot 15, Player 2: legal, potted Ball15; Player 2 continues",
        "shot 16, Player 2: legal; Player 1 to shoot",
        "shot 17, Player 1: legal, potted Ball01; Player 1 continues",
        "shot 18, Player 1: legal, potted Ball06; Player 1 continues",
        "shot 19, Player 1: foul (wrong ball first); Player 2 to shoot, ball in hand",
        "shot 20, Player 2: legal, potted Ball08; Player 2 wins (the eight in the called pocket)",
    };
    EXPECT_EQ(PlayTheDemoGame(), expected);
}

} // namespace
