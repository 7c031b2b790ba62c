#include "table_physics/AlignedToXZPlane.h"
#include "table_physics/BallRotationFrictionifier.h"
#include "table_physics/BallSlowdownTailShortener.h"
#include "TablePhysicsFixture.h"

using namespace Engine;
using PhysicsTest::Near;

namespace {

class Rolling : public TablePhysicsTest::TablePhysicsFixture {
protected:
    // A ball in empty space (no gravity, no drag), so that only the rule changes its motion.
    Rigidbody& FreeBall(float scale = 1, Quaternion rotation = Quaternion::identity()) {
        Rigidbody& ball = Ball("Ball04", {0, 0, 0}, 0.028575f, 0.17f);
        ball.transform().SetLocalScale({scale, scale, scale});
        ball.transform().SetRotation(rotation);
        ball.SetAngularDrag(0);
        return ball;
    }
    // The velocity change of one physics step in which the ball starts with (v, w), and its spin after.
    std::pair<Vector3, Vector3> OneStep(Rigidbody& ball, Vector3 v, Vector3 w) {
        Vector3 change, spin;
        InStep([&] {
            ball.SetVelocity(v);
            ball.SetAngularVelocity(w);
        });
        change = ball.velocity() - v;
        spin = ball.angularVelocity();
        return {change, spin};
    }
};

TEST(AlignedToXZPlane, DropsTheVerticalPart) {
    EXPECT_TRUE(Near(AlignedToXZPlane({1, -2, 3}), {1, 0, 3}, 0));
}

TEST_F(Rolling, SpinForceThresholdsAreStrictAndTheSpeedOneFollowsTheScale) {
    struct Case {
        float scale;
        Vector3 v, w;
        bool pushed;
    } cases[] = {
        {1, {0.01f, 0, 0}, {0, 5, 0}, false}, // exactly the speed threshold
        {1, {0.0101f, 0, 0}, {0, 5, 0}, true},
        {1, {1, 0, 0}, {0, 0.01f, 0}, false}, // exactly the spin threshold
        {1, {1, 0, 0}, {0, 0.0101f, 0}, true},
        {2, {0.015f, 0, 0}, {0, 5, 0}, false}, // above 0.01 but not above 0.02
        {2, {0.02f, 0, 0}, {0, 5, 0}, false},
        {2, {0.0201f, 0, 0}, {0, 5, 0}, true},
        {2, {1, 0, 0}, {0, 0.01f, 0}, false}, // the spin threshold does not scale
        {2, {1, 0, 0}, {0, 0.0101f, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " v " << c.v << " w " << c.w);
        Rigidbody& ball = FreeBall(c.scale);
        ball.sceneObject().AddComponent<BallRotationFrictionifier>();
        auto [change, spin] = OneStep(ball, c.v, c.w);
        if (c.pushed) {
            // F = 0.005 · (w × scale·v), acting for one 0.02 s step on 0.17 kg.
            const Vector3 force = Vector3::Cross(c.w, c.v * c.scale) * 0.005f;
            EXPECT_TRUE(Near(change, force * (0.02f / 0.17f), 1e-9f));
            EXPECT_NE(change.z, 0.0f);
        } else {
            EXPECT_TRUE(Near(change, {0, 0, 0}, 0));
        }
        Engine::Destroy(ball.sceneObject());
        Frame();
    }
}

TEST_F(Rolling, SpinForceIsHorizontalAndDoesNotTurnWithTheBall) {
    Vector3 changes[2];
    for (int i = 0; i < 2; ++i) {
        Rigidbody& ball = FreeBall(1, i == 0 ? Quaternion::identity() : Quaternion::Euler(30, 90, 45));
        ball.sceneObject().AddComponent<BallRotationFrictionifier>();
        changes[i] = OneStep(ball, {0, 0, 2}, {3, 4, 0}).first;
        Engine::Destroy(ball.sceneObject());
        Frame();
    }
    EXPECT_EQ(changes[0].y, 0.0f) << "w × v has a vertical part here; the force drops it";
    EXPECT_NE(changes[0].x, 0.0f);
    EXPECT_TRUE(Near(changes[1], changes[0], 1e-9f)) << "the ball's orientation plays no part";
}

TEST_F(Rolling, SlowSpinIsDampedByTheStep) {
    struct Case {
        float perSecond;
        Vector3 w, expected;
    } cases[] = {
        {1, {0, 1, 0}, {0, 1, 0}},                 // at the threshold: not damped
        {1, {0, 0.99f, 0}, {0, 0.99f * 0.98f, 0}}, // just below: × 0.98 per 0.02 s step
        {1, {0.5f, 0, 0.5f}, {0.49f, 0, 0.49f}},
        {50, {0, 0.5f, 0}, {0, 0, 0}},      // 50 · 0.02 = 1 stops the spin
        {75, {0, 0.5f, 0}, {0, -0.25f, 0}}, // above 1 reverses it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.perSecond << " " << c.w);
        Rigidbody& ball = FreeBall();
        auto& rule = ball.sceneObject().AddComponent<BallSlowdownTailShortener>();
        rule.slowdownPerSecond = c.perSecond;
        auto [change, spin] = OneStep(ball, {0, 0, 0}, c.w);
        EXPECT_TRUE(Near(spin, c.expected, 1e-6f));
        Engine::Destroy(ball.sceneObject());
        Frame();
    }
}

} // namespace
