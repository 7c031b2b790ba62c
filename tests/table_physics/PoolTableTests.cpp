/*
 * Exercises a complete pool table scene: the parts of its template, rolling on the cloth, cushion
 * rebounds, pocket detectors and the desktop cue. GoogleTest builds a new fixture object for each
 * test, so every test sets up its own ball positions. Apart from the template check, the tests
 * first run the simulation for a moment, then place balls or aim the cue, run it further and
 * compare positions, velocities or log messages with expected figures.
 */
#include "engine/physics/BoxCollider.h"
#include "engine/physics/MeshCollider.h"
#include "engine/render/LineRenderer.h"
#include "table_physics/LowLevelRailBounce.h"
#include "table_physics/SimpleRailBounce.h"
#include "table_physics/TriggerRailBounce.h"
#include "PoolTableFixture.h"

using namespace Engine;
using PhysicsTest::Near;

namespace {

class PoolTable : public TablePhysicsTest::PoolTableFixture {};

TEST_F(PoolTable, TheTemplateHasItsPartsNamedAndTagged) {
    ASSERT_NE(table, nullptr);
    // ASSERT ends the test at the first missing ball, since balls[0] is dereferenced below.
    for (int n = 0; n <= 15; ++n)
        ASSERT_NE(balls[n], nullptr) << n;
    EXPECT_TRUE(balls[0]->sceneObject().CompareTag("CueBall"));
    EXPECT_NE(scene().FindWithTag("TableSlate")->GetComponent<BoxCollider>(), nullptr);
    EXPECT_NE(scene().FindWithTag("CueTip"), nullptr);
    EXPECT_EQ(probes.size(), 6u);
    const auto cushions = scene().FindObjectsOfType<SimpleRailBounce>();
    EXPECT_EQ(cushions.size(), 6u);
    // Each cushion carries two rebound rules, with SimpleRailBounce enabled and TriggerRailBounce
    // disabled.
    for (auto* c : cushions) {
        EXPECT_TRUE(c->enabled());
        auto* trigger = c->sceneObject().GetComponent<TriggerRailBounce>();
        ASSERT_NE(trigger, nullptr) << "the trigger rule stays selectable";
        EXPECT_FALSE(trigger->enabled());
    }
    EXPECT_FALSE(table->GetComponent<LowLevelRailBounce>()->enabled());
    // Comparing with an empty vector makes a failure print the logged errors themselves.
    EXPECT_EQ(log.Messages(LogLevel::Error), std::vector<std::string>{});
}

TEST_F(PoolTable, TheBallsRestOnTheSlateAndABallRollsOutLikeOnCloth) {
    RunFor(1);
    for (Rigidbody* b : balls)
        EXPECT_TRUE(OnTheTable(*b));
    Rigidbody& cue = *balls[0];
    EXPECT_NEAR(cue.position().y, R, 1e-3f);
    cue.SetPosition({0.3f, R, -1.1f});
    // Only linear velocity is added, so the ball starts out sliding without spin.
    cue.AddForce({0, 0, 0.8f}, ForceMode::VelocityChange);
    RunFor(0.6); // sliding turns into rolling
    const float v0 = cue.velocity().Magnitude();
    RunFor(2);
    // Average over the 2 s window, which has to end while the ball still rolls; a stop inside it
    // would make the figure too low.
    const float deceleration = (v0 - cue.velocity().Magnitude()) / 2;
    // Cloth rolling friction 0.0016 on a ball's friction 0.25 combine to 4e-4: about 0.1 m/s².
    EXPECT_GT(deceleration, 0.08f);
    EXPECT_LT(deceleration, 0.16f);
    RunFor(20);
    EXPECT_LT(cue.velocity().Magnitude(), 0.01f) << "it comes to rest";
    EXPECT_TRUE(OnTheTable(cue));
}

TEST_F(PoolTable, ACushionSendsTheBallBackAtFourFifthsOfItsSpeed) {
    RunFor(0.5);
    Rigidbody& cue = *balls[0];
    cue.SetPosition({0.3f, R, -0.6f});
    cue.SetVelocity({2, 0, 0});
    // Matches rolling without slip towards +x: the spin moves the contact point at -2 m/s,
    // cancelling the ball's 2 m/s.
    cue.SetAngularVelocity({0, 0, -2 / R});
    RunFor(0.18);
    ASSERT_LT(cue.velocity().x, 0.0f) << "rebounded from the east cushion";
    // Takes 1.96 m/s as the arrival speed, so about -1.57 is expected, give or take 0.15.
    EXPECT_NEAR(cue.velocity().x, -0.8f * 1.96f, 0.15f);
    EXPECT_TRUE(OnTheTable(cue));
}

TEST_F(PoolTable, BallsRollIntoEachPocketsDetector) {
    RunFor(0.5);
    struct Shot {
        int ball;
        Vector3 from, velocity;
        const char* pocket;
    } shots[] = {
        {3, {-0.4f, R, -1.0f}, {-1, 0, -1}, "SW"}, {5, {-0.3f, R, 0}, {-1.5f, 0, 0}, "W"},
        {10, {-0.4f, R, 1.0f}, {-1, 0, 1}, "NW"},  {14, {0.4f, R, 1.0f}, {1, 0, 1}, "NE"},
        {7, {0.3f, R, 0}, {1.5f, 0, 0}, "E"},      {8, {0.4f, R, -1.0f}, {1, 0, -1}, "SE"},
    };
    // All six shots are set up before the single run below, so the balls roll at the same time.
    // Clearing the spin removes whatever a ball had left.
    for (const Shot& s : shots) {
        balls[s.ball]->SetPosition(s.from);
        balls[s.ball]->SetVelocity(s.velocity);
        balls[s.ball]->SetAngularVelocity({});
    }
    RunFor(3);
    const auto pocketed = Pocketed();
    // A ball that reached no pocket has no entry, and at() would throw; the empty string fails the
    // comparison instead and the ball's name is printed.
    for (const Shot& s : shots)
        EXPECT_EQ(pocketed.count(balls[s.ball]->sceneObject().name())
                      ? pocketed.at(balls[s.ball]->sceneObject().name())
                      : "",
                  s.pocket)
            << balls[s.ball]->sceneObject().name();
    // The detector itself reacted to the real trigger entry (this scene has no scoring controller).
    const auto warnings = log.Messages(LogLevel::Warning);
    EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(), [](const std::string& m) {
        return m.find("SW (PocketDetector): 'Ball03' not scored: the scene has no Lumora.IOTController") !=
               std::string::npos;
    })) << ::testing::PrintToString(warnings);
}

TEST_F(PoolTable, TheCueAimsAndTheDesktopCueShowsThePredictedPath) {
    RunFor(0.5);
    // Half a metre in front of the apex ball (the path is 1 m long), aimed a little to its left so that the
    // cue ball meets it off centre.
    Rigidbody& apex = *balls[1];
    // The ball starts 0.02 to the right; the aim drifts about 0.005 left over 0.5 m, leaving the
    // centres roughly 0.015 apart sideways at contact.
    const Vector3 start = apex.position() + Vector3{0.02f, 0, -0.5f};
    balls[0]->SetPosition(start);
    Frame();
    DesktopCue& cue = Cue();
    const Vector3 aim = Vector3{-0.01f, 0, 1}.Normalized();
    cue.Aim(aim);
    Frame();
    const auto* line = scene().Find("Table/PoolTable/PathPredictor")->GetComponent<LineRenderer>();
    ASSERT_GE(line->positionCount(), 2);
    EXPECT_TRUE(Near(line->GetPosition(0), balls[0]->position(), 1e-4f));
    // Where the cue ball's centre, moving along the aim, is first two radii from the apex ball's centre.
    const Vector3 toApex = apex.position() - start;
    const float along = Vector3::Dot(toApex, aim);
    // Must stay below 2 * R, otherwise the paths never touch and the square root below is NaN.
    const float across = (toApex - aim * along).Magnitude();
    const Vector3 contact = start + aim * (along - std::sqrt(4 * R * R - across * across));
    EXPECT_TRUE(Near(line->GetPosition(1), contact, 0.003f)) << "the first contact is the apex ball";
    EXPECT_FLOAT_EQ(line->startWidth, 2 * R);

    // Uses the direction set by Aim above. The velocity is read with no frame in between, so the
    // strike has to act at once.
    cue.Strike(3);
    EXPECT_TRUE(Near(balls[0]->velocity(), aim * 3, 0.05f));
    EXPECT_TRUE(log.Contains("DesktopCue: struck BallCue at 3 m/s along (-0.01, 0.00, 1.00)"));
}

} // namespace
