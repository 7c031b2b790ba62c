#include "TableFixture.h"

#include "eight_ball/CueBallRayPlacer.h"
#include "eight_ball/EightBallGame.h"
#include "eight_ball/PlayerInput.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/support/Log.h"
#include "engine/math/Quaternion.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "engine/xr/interaction/XRRayInteractor.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Engine::Vector3;

// The shipped table with a game and a headset hand whose ray points straight down at the cloth; the
// cloth carries the interactable and the placer, as a headset scene has them. No PlayerInput installed:
// the placer brings its own.
class CueBallRayPlacerAtTheTable : public EightBallTest::TableFixture {
protected:
    CueBallRayPlacerAtTheTable() : game(recorder->sceneObject().AddComponent<Lumora::EightBallGame>()) {
        Engine::SceneObject& cloth = *runtime.scene().Find("PoolTable/Slate");
        cloth.AddComponent<Lumora::CueBallRayPlacer>();
        cloth.AddComponent<Engine::XRSimpleInteractable>();
        Engine::SceneObject& hand = runtime.scene().CreateObject("RightHand");
        controller = &hand.AddComponent<Engine::ActionBasedController>();
        ray = &runtime.scene().CreateObject("Ray", &hand).AddComponent<Engine::XRRayInteractor>();
        ray->transform().SetRotation(Engine::Quaternion::LookRotation({0, -1, 0}, {0, 0, 1}));
        runtime.Step(Frame);
    }
    // Points the ray down at (x, z) and pulls the trigger for one frame, then lets go.
    void SelectAt(float x, float z) {
        ray->transform().SetPosition({x, 0.5f, z});
        controller->PressSelect();
        runtime.Step(Frame);
        controller->ReleaseSelect();
        runtime.Step(Frame);
    }
    std::vector<std::string> Refusals() const {
        std::vector<std::string> lines = log.Messages(Engine::LogLevel::Warning);
        std::erase_if(lines, [](const std::string& l) { return l.rfind("CueBallRayPlacer: ", 0) != 0; });
        return lines;
    }

    Engine::LogCapture log;
    Lumora::EightBallGame& game;
    Engine::ActionBasedController* controller = nullptr;
    Engine::XRRayInteractor* ray = nullptr;
};

TEST_F(CueBallRayPlacerAtTheTable, TheRayPlacesTheCueBallOnlyWithBallInHandAndOnlyWhereItFits) {
    const Vector3 opening = Ball(0).position();
    SelectAt(0.2f, -0.6f);
    ASSERT_TRUE(ray->hitPoint()) << "the ray must reach the cloth";
    EXPECT_EQ(Ball(0).position(), opening) << "without ball in hand the ray places nothing";
    EXPECT_TRUE(Refusals().empty());

    // A scratch: the other player has the cue ball in hand.
    Place(0, -0.45f, -1.05f);
    game.Shoot(Vector3{-HalfX, 0, -HalfZ} - Vector3{-0.45f, 0, -1.05f}, 1.5f);
    const size_t calls = game.calls().size();
    for (double t = 0; t < 40 && game.calls().size() == calls; t += Frame)
        runtime.Step(Frame);
    ASSERT_TRUE(game.state().ballInHand);

    // Beside ball 5, on the cloth but where the cue ball would overlap it.
    const Vector3 ball5 = Ball(5).position();
    SelectAt(ball5.x + 0.04f, ball5.z);
    // It still settles in the pocket it fell in, far from there.
    EXPECT_GT(std::hypot(Ball(0).position().x - ball5.x, Ball(0).position().z - ball5.z), 0.3f);
    ASSERT_EQ(Refusals().size(), 1u) << "one line for one select";
    EXPECT_EQ(Refusals()[0].rfind("CueBallRayPlacer: the cue ball cannot go there: ", 0), 0u) << Refusals()[0];
    EXPECT_TRUE(game.state().ballInHand);

    SelectAt(0.2f, -0.6f);
    EXPECT_NEAR(Ball(0).position().x, 0.2f, 1e-4f);
    EXPECT_NEAR(Ball(0).position().z, -0.6f, 1e-4f);
    EXPECT_EQ(Refusals().size(), 1u);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "CueBallRayPlacer: Player 2 places the cue ball"));
}

} // namespace
