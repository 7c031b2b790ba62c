#include "engine/physics/PhysicsFixture.h"

#include <algorithm>
#include <cmath>
#include <memory>

using namespace Engine;
using PhysicsTest::PhysicsFixture;

namespace {

constexpr float PoolBall = 0.028575f;
constexpr float SubStep = 1.0f / 240;

class Continuous : public PhysicsFixture {
protected:
    Continuous() {
        physics.SetSubStep(SubStep);
        bouncy->bounciness = 1;
        Box("Slate", {0, -0.05f, 0}, {6, 0.1f, 1});
        Box("Wall", {1.0f + 0.05f, 0.05f, 0}, {0.1f, 0.2f, 1}).sharedMaterial = bouncy; // face at x = 1
    }

    struct Hit {
        float deepest = 0; // how far the ball's surface went past the wall's face, m
        float after = 0;   // its speed along x once back
    };
    // A ball sent at the wall, watched after every sub-step (each its own step).
    Hit Send(CollisionDetectionMode mode, float speed, float phase) {
        Rigidbody& ball = Ball("Ball", {1.0f - PoolBall - 0.3f - speed * SubStep * phase, PoolBall, 0}, PoolBall,
                               0.17f);
        ball.GetComponent<SphereCollider>()->sharedMaterial = bouncy;
        ball.SetCollisionDetectionMode(mode);
        ball.SetUseGravity(false);
        ball.SetVelocity({speed, 0, 0});
        Hit hit;
        for (int step = 0; step < 240 && ball.position().x > 0; ++step) {
            physics.Simulate(SubStep);
            hit.deepest = std::max(hit.deepest, ball.position().x + PoolBall - 1.0f);
        }
        hit.after = -ball.velocity().x;
        Destroy(ball.sceneObject());
        Frame();
        return hit;
    }

    std::shared_ptr<PhysicsMaterial> bouncy = std::make_shared<PhysicsMaterial>();
};

// At 18 m/s a ball moves 7.5 cm per sub-step, more than its diameter: a Discrete one sinks up to that deep
// before its contact is seen, a Continuous one stops within a millimetre and still bounces off at speed.
// Moving less than its radius per sub-step, a Continuous ball moves exactly as a Discrete one.
TEST_F(Continuous, AFastBallStopsAtTheSurfaceInsteadOfSinkingIn) {
    float discreteDeepest = 0;
    for (float speed : {7.0f, 12.0f, 18.0f})
        for (float phase : {0.0f, 0.3f, 0.7f}) {
            const Hit hit = Send(CollisionDetectionMode::Continuous, speed, phase);
            EXPECT_LT(hit.deepest, 0.0015f) << speed << " m/s, phase " << phase;
            EXPECT_NEAR(hit.after, speed, 0.05f * speed) << speed << " m/s, phase " << phase;
            discreteDeepest = std::max(discreteDeepest, Send(CollisionDetectionMode::Discrete, speed, phase).deepest);
        }
    EXPECT_GT(discreteDeepest, 0.03f) << "the fixture shows what Discrete does";
    for (float speed : {1.0f, 3.0f, 6.0f}) {
        const Hit continuous = Send(CollisionDetectionMode::Continuous, speed, 0.3f);
        const Hit discrete = Send(CollisionDetectionMode::Discrete, speed, 0.3f);
        EXPECT_EQ(continuous.deepest, discrete.deepest) << speed << " m/s";
        EXPECT_EQ(continuous.after, discrete.after) << speed << " m/s";
    }
}

// A trigger lets a Continuous body through, and sees it enter.
TEST_F(Continuous, TriggersDoNotStopAContinuousBody) {
    auto& gate = Box("Gate", {0.5f, 0.05f, 0}, {0.05f, 0.2f, 1});
    gate.isTrigger = true;
    auto& probe = Probe<PhysicsTest::EventProbe>(gate);
    Rigidbody& ball = Ball("Ball", {0, 0.1f, 0}, PoolBall, 0.17f);
    ball.SetCollisionDetectionMode(CollisionDetectionMode::Continuous);
    ball.SetUseGravity(false);
    ball.SetVelocity({12, 0, 0});
    Frames(3);
    EXPECT_GT(ball.position().x, 0.6f);
    EXPECT_NEAR(ball.velocity().x, 12, 1e-3f);
    EXPECT_EQ(probe.Count("Enter(Ball)"), 1);
}

// A trigger that stops Continuous bodies holds a fast ball at its face, seen entering, until the ball
// moves away; it does not push the ball back.
TEST_F(Continuous, ATriggerThatStopsContinuousBodiesHoldsOneAtItsFaceUntilItTurns) {
    auto& gate = Box("Gate", {0.5f + 0.025f, 0.05f, 0}, {0.05f, 0.2f, 1}); // face at x = 0.5
    gate.isTrigger = true;
    gate.stopsContinuousBodies = true;
    auto& probe = Probe<PhysicsTest::EventProbe>(gate);
    Rigidbody& ball = Ball("Ball", {0, 0.1f, 0}, PoolBall, 0.17f);
    ball.SetCollisionDetectionMode(CollisionDetectionMode::Continuous);
    ball.SetUseGravity(false);
    ball.SetVelocity({18, 0, 0});
    float furthest = 0;
    for (int step = 0; step < 5; ++step) {
        Frame();
        furthest = std::max(furthest, ball.position().x + PoolBall - 0.5f);
    }
    EXPECT_GT(furthest, 0.0f) << "it touches";
    EXPECT_LT(furthest, 0.0015f) << "held at the face";
    EXPECT_EQ(probe.Count("Enter(Ball)"), 1);
    EXPECT_NEAR(ball.velocity().x, 18, 1e-3f) << "not pushed";
    ball.SetVelocity({-2, 0, 0});
    Frames(3);
    EXPECT_LT(ball.position().x, 0.4f) << "free once it moves away";
    ball.SetCollisionDetectionMode(CollisionDetectionMode::Discrete);
    ball.SetVelocity({18, 0, 0});
    Frames(3);
    EXPECT_GT(ball.position().x, 0.6f) << "a Discrete body passes";
}

class BoxSeams : public PhysicsFixture {
protected:
    BoxSeams() { physics.SetSubStep(SubStep); }
};

// Two boxes side by side with flush tops are one floor to a ball rolling over their seam, either way and
// however fast; a box standing 2 cm higher is a real step whose edge still meets the ball.
TEST_F(BoxSeams, ARollingBallCrossesTheSeamOfFlushBoxesWithoutAHop) {
    Box("Left", {-1, -0.05f, 0}, {2, 0.1f, 1});
    Box("Right", {1.5f, -0.05f, 0}, {3, 0.1f, 1});
    for (float velocity : {0.5f, 3.0f, 9.0f, -0.5f, -3.0f, -9.0f})
        for (int phase = 0; phase < 8; ++phase) {
            // Starts an eighth of a sub-step's travel apart: one of them meets the seam's edge mid-step.
            const float x = (velocity > 0 ? -0.2f : 0.2f) - velocity * SubStep * static_cast<float>(phase) / 8;
            Rigidbody& ball = Ball("Ball", {x, PoolBall, 0}, PoolBall, 0.17f);
            ball.SetVelocity({velocity, 0, 0});
            ball.SetAngularVelocity({0, 0, -velocity / PoolBall});
            float fastestUp = 0;
            for (int step = 0; step < 30; ++step) {
                Frame();
                fastestUp = std::max(fastestUp, ball.velocity().y);
            }
            EXPECT_LT(fastestUp, 0.01f) << velocity << " m/s, phase " << phase;
            EXPECT_GT(velocity > 0 ? ball.position().x : -ball.position().x, 0.05f) << velocity << " m/s: it crossed";
            Destroy(ball.sceneObject());
            Frame();
        }
}

TEST_F(BoxSeams, ARealStepStillMeetsTheBall) {
    Box("Floor", {-1, -0.05f, 0}, {2, 0.1f, 1});
    Box("Step", {1, -0.05f + 0.02f, 0}, {2, 0.1f, 1}); // its top 2 cm above the floor's
    Rigidbody& ball = Ball("Ball", {-0.3f, PoolBall, 0}, PoolBall, 0.17f);
    ball.SetVelocity({1, 0, 0});
    float highest = 0;
    for (int step = 0; step < 40; ++step) {
        Frame();
        highest = std::max(highest, ball.position().y - PoolBall);
    }
    EXPECT_TRUE(highest > 0.005f || ball.velocity().x < 0) << "the step's edge lifts or turns the ball";
}

} // namespace
