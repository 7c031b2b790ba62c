/*
 * Runs the eight-ball scene in a hidden viewer and checks that a strike made with the viewer's cue
 * becomes a shot of the game. The fixture builds display, types, physics, viewer and panel before
 * it loads the scene. The test then follows one break from the strike to the referee's call.
 */
#include "EightBallPanel.h"
#include "GameTypes.h"
#include "XvfbDisplay.h"

#include "eight_ball/EightBallGame.h"
#include "eight_ball/PlayerInput.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Scene.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/viewer/Viewer.h"
#include "support/RuntimeFixture.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The app's viewer (hidden, with its panels) on the eight-ball scene, without the scene's device manager.
class EightBallPanelInTheViewer : public Testing::RuntimeFixture {
protected:
    void SetUp() override {
        std::string why;
        // Without a display, or when the viewer can't be installed, the test is skipped rather
        // than failed.
        if (!ViewerTest::EnsureDisplay(why))
            GTEST_SKIP() << why;
        Lumora::RegisterGameTypes();
        Engine::PhysicsWorld::Install(runtime);
        Engine::ViewerOptions options;
        options.width = 960;
        options.height = 540;
        options.visible = false;
        try {
            viewer = &Engine::Viewer::Install(runtime, options);
        } catch (const Engine::EngineError& e) {
            GTEST_SKIP() << e.what();
        }
        viewer->cue().follow = false;
        // The viewer takes ownership of the panel; the fixture keeps only a plain pointer to it.
        panel = &static_cast<Lumora::EightBallPanel&>(
            viewer->AddPanel(std::make_unique<Lumora::EightBallPanel>(*viewer, runtime)));
        nlohmann::json file =
            nlohmann::json::parse(std::ifstream(Engine::AssetDatabase::DefaultRoot() / "scenes/eight_ball.json"));
        auto& objects = file["objects"];
        // remove_if only moves the kept objects forward; erase then cuts off the leftover tail.
        objects.erase(std::remove_if(objects.begin(), objects.end(),
                                     [](const nlohmann::json& o) { return o["name"] == "GameManager"; }),
                      objects.end());
        LoadScene(file, "eight_ball.json");
        Frames(3, 1.0 / 60);
        game = scene().FindObjectOfType<Lumora::EightBallGame>();
        // A fatal failure in SetUp keeps the test body from running, so the body can use `game`
        // unchecked.
        ASSERT_NE(game, nullptr);
    }

    Engine::Viewer* viewer = nullptr;
    Lumora::EightBallPanel* panel = nullptr;
    Lumora::EightBallGame* game = nullptr;
};

// Space goes through the game, so that the turns, the referee and a record see the shot.
TEST_F(EightBallPanelInTheViewer, TheViewersStrikeIsTheShootersShot) {
    viewer->cue().speed = 7;
    ASSERT_TRUE(viewer->cue().Strike(runtime)) << viewer->cue().lastError;
    // Strike only hands the shot over; the game starts it during the next frame.
    EXPECT_FALSE(game->shotInProgress());
    Frame(1.0 / 60);
    ASSERT_TRUE(game->shotInProgress());
    const auto messages = log.Messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [](const std::string& m) {
        // rfind with position 0 can match only at the start, so this tests for a prefix and leaves
        // the rest of the message open.
        return m.rfind("EightBall: shot 1, Player 1 strikes at 7 m/s", 0) == 0;
    }));
    EXPECT_FALSE(viewer->cue().Strike(runtime));
    EXPECT_EQ(viewer->cue().lastError, "cannot strike: the balls still roll");
    runtime.time().timeScale = 4; // to the rest of the break sooner
    // At most 300 frames, five seconds of frame time or about twenty of game time at scale 4; the
    // loop ends early with the first call.
    for (int frame = 0; frame < 60 * 5 && game->calls().empty(); ++frame)
        Frame(1.0 / 60);
    ASSERT_EQ(game->calls().size(), 1u);
    EXPECT_EQ(game->calls()[0].shot, 1);
}

} // namespace
