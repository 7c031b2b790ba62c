/*
 * Checks the two cushion rules and the impact record, partly by calling the trigger and collision
 * handlers directly with hand-picked states, and partly by letting the simulation drive a ball
 * into a cushion. The direct calls give exact velocities to compare, while the simulated runs show
 * that real contacts reach the rule. Tests of the trigger rule read the ball's velocity and the
 * rule's own list of impacts, which grows by one per rebound. Tests of the simple rule look at the
 * ball's velocity alone. A separate test treats Impact as a plain value to be printed, compared
 * and hashed.
 */
#include "engine/core/runtime/Time.h"
#include "engine/physics/Debug.h"
#include "table_physics/Impact.h"
#include "table_physics/SimpleRailBounce.h"
#include "table_physics/TriggerRailBounce.h"
#include "TablePhysicsFixture.h"

#include <cmath>
#include <unordered_set>

using namespace Engine;
using PhysicsTest::Near;

namespace {

class TriggerCushion : public TablePhysicsTest::TablePhysicsFixture {
protected:
    // A cushion box from x = 0 to x = 1 (its -x face at x = 0), 1 high and 4 long, as a trigger.
    TriggerRailBounce& Cushion(float energy) {
        BoxCollider& box = Box("Cushion", {0, 0, 0}, {1, 1, 4});
        // The offset puts the near face exactly at the object's origin, so a ball centred at x = 0
        // lies on the face. One case in the rule table depends on that.
        box.center = {0.5f, 0, 0};
        box.isTrigger = true;
        auto& rule = box.sceneObject().AddComponent<TriggerRailBounce>();
        rule.energyMultiplier = energy;
        return rule;
    }
    Rigidbody& BallAt(Vector3 position) {
        // The log check in the simulated test looks for the name Ball07, so both must change
        // together.
        Rigidbody& ball = Ball("Ball07", position, 0.028575f, 0.17f);
        return ball;
    }
};

// The rule mirrors the horizontal velocity about n, v - 2(v·n)n, and multiplies it by the square
// root of the energy, while y is carried over. For energy 0.25 the factor is 0.5: (1, 0, 0.5)
// mirrors to (-1, 0, 0.5) and leaves as (-0.5, 0, 0.25).
TEST_F(TriggerCushion, RuleTable) {
    struct Case {
        const char* what;
        float energy;
        Vector3 position, velocity, expected;
    } cases[] = {
        // Ball left of the -x face: n = (1, 0, 0).
        {"energy 1 mirrors about the normal", 1, {-0.02f, 0, 0}, {1, 0, 0.5f}, {-1, 0, 0.5f}},
        {"energy 0.25 halves the speed", 0.25f, {-0.02f, 0, 0}, {1, 0, 0.5f}, {-0.5f, 0, 0.25f}},
        {"energy 0 stops the horizontal motion, keeps the vertical",
         0,
         {-0.02f, 0, 0},
         {1, 0.2f, 0.5f},
         {0, 0.2f, 0}},
        {"unset energy is 0", -1, {-0.02f, 0, 0}, {1, 0, 0.5f}, {0, 0, 0}},
        {"vertical velocity is carried over", 1, {-0.02f, 0, 0}, {1, -0.3f, 0}, {-1, -0.3f, 0}},
        {"d = 0 keeps the direction, scales the speed", 0.25f, {-0.02f, 0, 0}, {0, 0, 2}, {0, 0, 1}},
        {"d < 0 is mirrored toward the cushion", 1, {-0.02f, 0, 0}, {-1, 0, 0.5f}, {1, 0, 0.5f}},
        {"centre on the face: n = 0, only scaled", 0.25f, {0, 0, 0}, {1, 0.2f, 0.5f}, {0.5f, 0.2f, 0.25f}},
    };
    TriggerRailBounce& rule = Cushion(1);
    Rigidbody& ball = BallAt({-3, 0, 0});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A negative energy is only a marker in the table and never reaches the rule. It selects
        // the default of a freshly built component, which the expected velocity shows to be 0.
        if (c.energy >= 0)
            rule.energyMultiplier = c.energy;
        else
            rule.energyMultiplier = TriggerRailBounce{}.energyMultiplier;
        // One cushion serves all cases and its impacts pile up, so each case compares with the
        // count before it.
        const size_t before = rule.impacts().size();
        Vector3 after;
        InStep([&] {
            ball.SetPosition(c.position);
            ball.SetVelocity(c.velocity);
            rule.OnTriggerEnter(*ball.sceneObject().GetComponent<Collider>());
            // Read straight after the handler, before the rest of the step can change the
            // velocity.
            after = ball.velocity();
            // Parking the ball far from the cushion keeps the simulation from finding it inside
            // the trigger and reporting an entry of its own, which would add a second impact.
            ball.SetPosition({-3, 0, 0});
        });
        EXPECT_TRUE(Near(after, c.expected, 1e-5f));
        ASSERT_EQ(rule.impacts().size(), before + 1) << "one impact per rebound";
        const Impact& impact = rule.impacts().back();
        EXPECT_EQ(impact.V0.y, 0.0f);
        EXPECT_TRUE(Near(impact.V, impact.V0 + impact.I, 1e-6f));
        EXPECT_TRUE(Near(impact.V0, {c.velocity.x, 0, c.velocity.z}, 1e-6f));
    }
    // These two checks rely on the order of the table: the last case has its centre on the face
    // and the first one lies left of it.
    EXPECT_TRUE(Near(rule.impacts().back().N, {0, 0, 0}, 0));
    EXPECT_TRUE(Near(rule.impacts().front().N, {1, 0, 0}, 1e-6f));
}

TEST_F(TriggerCushion, ARealBallEnteringTheTriggerReboundsLogsDrawsAndRecords) {
    TriggerRailBounce& rule = Cushion(1);
    // The ball's surface starts about 0.181 from the face and closes at 2 per second, so it enters
    // after roughly 0.09 s. The run of 0.2 s leaves time to move clear again without a second
    // entry.
    Rigidbody& ball = BallAt({-0.21f, 0, 0.1f});
    ball.SetVelocity({2, 0, 1});
    RunFor(0.2);
    ASSERT_EQ(rule.impacts().size(), 1u);
    const Impact& impact = rule.impacts()[0];
    EXPECT_TRUE(Near(impact.N, {1, 0, 0}, 1e-5f));
    EXPECT_EQ(impact.Point.x, 0.0f) << "the contact point lies on the -x face";
    EXPECT_TRUE(Near(impact.V, {-2, 0, 1}, 1e-4f));
    EXPECT_GT(impact.StartTime, 0.0f);
    EXPECT_LT(ball.transform().position().x, 0.0f) << "the ball has left the cushion again";
    EXPECT_TRUE(log.Contains("#Trigger enter Ball07"));
    EXPECT_TRUE(
        log.Contains(fmt::format("#Trigger col: {0}, v0: {1}, i: {2}", impact.Point, impact.V0, impact.I)));

    // The four rays of the rebound, 45 s each.
    const std::vector<DebugLines::Line> rays = physics.debugLines().all();
    ASSERT_EQ(rays.size(), 4u);
    EXPECT_TRUE(Near(rays[0].end - rays[0].start, impact.N * 0.1f, 1e-6f));
    EXPECT_EQ(rays[0].color, (Color{0, 1, 1, 1}));
    EXPECT_DOUBLE_EQ(rays[0].expiresAt - rays[0].addedAt, 45.0);
    EXPECT_TRUE(Near(rays[2].start, impact.Point + impact.V0, 1e-6f));
    EXPECT_EQ(rays[1].color, (Color{1, 0.92156863f, 0.015686275f, 1}));
    EXPECT_EQ(rays[2].color, (Color{0.5f, 0.5f, 0.5f, 1}));
    EXPECT_EQ(rays[3].color, (Color{0, 1, 0, 1}));
    EXPECT_TRUE(Near(rays[3].end - rays[3].start, impact.V, 1e-6f));
}

TEST_F(TriggerCushion, DisabledOrInactiveCushionDoesNothing) {
    TriggerRailBounce& rule = Cushion(1);
    Rigidbody& ball = BallAt({-0.02f, 0, 0});
    for (int variant = 0; variant < 2; ++variant) {
        // Variant 0 is a disabled rule on an active object, variant 1 an enabled rule on an
        // inactive object. Either one alone must stop the handler, even when it is called
        // directly.
        rule.SetEnabled(variant != 0);
        rule.sceneObject().SetActive(variant == 0);
        InStep([&] {
            ball.SetVelocity({1, 0, 0});
            rule.OnTriggerEnter(*ball.sceneObject().GetComponent<Collider>());
            EXPECT_TRUE(Near(ball.velocity(), {1, 0, 0}, 0));
        });
    }
    EXPECT_TRUE(rule.impacts().empty());
    EXPECT_FALSE(log.Contains("#Trigger enter"));
}

TEST_F(TriggerCushion, AColliderWithoutABodyIsLoggedAndLeftAlone) {
    TriggerRailBounce& rule = Cushion(1);
    BoxCollider& stray = Box("Stray", {-0.01f, 0, 0}, {0.01f, 0.01f, 0.01f});
    InStep([&] { rule.OnTriggerEnter(stray); });
    // The entry is logged even though no body is found, whereas a disabled rule logs nothing.
    EXPECT_TRUE(log.Contains("#Trigger enter Stray"));
    EXPECT_TRUE(rule.impacts().empty());
}

// The nearest surface point of a cushion that is moved, turned, scaled and off centre.
TEST_F(TriggerCushion, ContactPointFaceTable) {
    // The shift, quarter turn and scale make the result wrong unless the method works in the box's
    // own space and converts back. The scale is uniform, so the nearest face is the same in both
    // spaces.
    BoxCollider& box = Box("Cushion", {1, 2, 3}, {2, 1, 4}, Quaternion::Euler(0, 90, 0));
    box.center = {0.5f, 0, 0};
    box.transform().SetLocalScale({2, 2, 2});
    auto& rule = box.sceneObject().AddComponent<TriggerRailBounce>();
    const Transform& t = box.transform();
    // Local box: x in [-0.5, 1.5], y in [-0.5, 0.5], z in [-2, 2].
    struct Case {
        const char* what;
        // Both points are in box space. An outside point is clamped on each axis, while an inside
        // point moves to its nearest face: (1.4, 0, 0) is 0.1 from +x but 0.5 from either y face,
        // so it goes to x = 1.5.
        Vector3 local, expected;
    } cases[] = {
        {"outside -z", {0.2f, 0.1f, -3}, {0.2f, 0.1f, -2}},
        {"outside -x", {-1, 0.1f, 1}, {-0.5f, 0.1f, 1}},
        {"outside -y", {0.2f, -2, 1}, {0.2f, -0.5f, 1}},
        {"outside +z", {0.2f, 0.1f, 2.5f}, {0.2f, 0.1f, 2}},
        {"outside +x", {2, 0.1f, 1}, {1.5f, 0.1f, 1}},
        {"outside +y", {0.2f, 0.7f, 1}, {0.2f, 0.5f, 1}},
        {"beyond a corner", {2, 1, 3}, {1.5f, 0.5f, 2}},
        {"inside, nearest +x", {1.4f, 0, 0}, {1.5f, 0, 0}},
        {"inside, nearest -y", {0.5f, -0.45f, 0.5f}, {0.5f, -0.5f, 0.5f}},
        {"inside, tie -y / +y: -y first", {0.5f, 0, 0}, {0.5f, -0.5f, 0}},
        {"inside, tie -z / -x: -z first", {-0.4f, 0.3f, -1.9f}, {-0.4f, 0.3f, -2}},
        {"on the surface stays", {1.5f, 0.2f, 0.3f}, {1.5f, 0.2f, 0.3f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Vector3 world = rule.PointOnSurfaceClostestTo(t.TransformPoint(c.local));
        EXPECT_TRUE(Near(t.InverseTransformPoint(world), c.expected, 1e-4f));
    }
}

TEST(ImpactRecord, TextFormEqualityHashAndCopy) {
    const Impact a{{1, 2, 3}, {0.5f, 0.25f, 0}, {1, 0, -1}, {-1, 0, -1}, {-2, 0, 0}, {1, 0, 0}, 1.5f};
    EXPECT_EQ(a.ToString(), "Impact { Point = (1.00, 2.00, 3.00), BallPosition = (0.50, 0.25, 0.00), "
                            "V0 = (1.00, 0.00, -1.00), V = (-1.00, 0.00, -1.00), I = (-2.00, 0.00, 0.00), "
                            "N = (1.00, 0.00, 0.00), StartTime = 1.5 }");
    EXPECT_EQ(Impact{}.ToString(), "Impact { Point = (0.00, 0.00, 0.00), BallPosition = (0.00, 0.00, 0.00), "
                                   "V0 = (0.00, 0.00, 0.00), V = (0.00, 0.00, 0.00), I = (0.00, 0.00, 0.00), "
                                   "N = (0.00, 0.00, 0.00), StartTime = 0 }");
    const Impact copy = a;
    EXPECT_EQ(copy, a);
    EXPECT_EQ(std::hash<Impact>{}(copy), std::hash<Impact>{}(a));

    // Each field takes part, exactly: a difference below Vector3's tolerance still counts.
    Impact other[7] = {a, a, a, a, a, a, a};
    // Neighbouring floats near 1 are about 1.2e-7 apart, so this small step really changes the
    // stored value.
    other[0].Point.x += 1e-6f;
    other[1].BallPosition.y = 0.3f;
    other[2].V0.z = 0;
    other[3].V.x = 0;
    other[4].I.y = 1;
    other[5].N = {0, 0, 1};
    other[6].StartTime = 2;
    std::unordered_set<Impact> set{a};
    for (const Impact& o : other) {
        EXPECT_NE(o, a) << o.ToString();
        EXPECT_EQ(set.count(o), 0u);
    }
    Impact zero{}, negativeZero{};
    // Negative zero equals zero but has different bits. Hashing the raw bits would give equal
    // records different hashes and break lookups in unordered containers.
    negativeZero.N.x = -0.0f;
    EXPECT_EQ(zero, negativeZero);
    EXPECT_EQ(zero.Hash(), negativeZero.Hash());
}

class SimpleCushion : public TablePhysicsTest::TablePhysicsFixture {};

TEST_F(SimpleCushion, ABallHittingTheCushionLeavesMirroredAndScaled) {
    BoxCollider& box = Box("Cushion", {0.5f, 0, 0}, {0.2f, 0.5f, 4});
    auto& rule = box.sceneObject().AddComponent<SimpleRailBounce>();
    // The square root of 0.64 is 0.8, so the horizontal part (3, 0, 1) leaves as (-2.4, 0, 0.8).
    rule.energyMultiplier = 0.64f;
    Rigidbody& ball = Ball("Ball03", {0, 0, 0}, 0.028575f, 0.17f);
    ball.SetVelocity({3, 0.1f, 1});
    RunFor(0.3);
    EXPECT_TRUE(Near(ball.velocity(), {-2.4f, 0, 0.8f}, 1e-3f))
        << "the speed is 0.8 of the horizontal incoming speed and the vertical part is dropped";
}

TEST_F(SimpleCushion, TheLastContactPointDecidesAndDisabledDoesNothing) {
    BoxCollider& box = Box("Cushion", {0.5f, 0, 0}, {0.2f, 0.5f, 4});
    auto& rule = box.sceneObject().AddComponent<SimpleRailBounce>();
    rule.energyMultiplier = 1;
    Rigidbody& ball = Ball("Ball03", {-2, 0, 0}, 0.028575f, 0.17f);
    Collision collision;
    collision.rigidbody = &ball;
    // The incoming velocity comes from the collision, not from the ball, which has not been given
    // one here.
    collision.relativeVelocity = {1, 0.5f, 1};
    collision.contacts = {ContactPoint{{}, {2, 0, 0}}, ContactPoint{{}, {0, 0, 1}}};
    rule.OnCollisionEnter(collision);
    EXPECT_TRUE(Near(ball.velocity(), {1, 0, -1}, 1e-6f)) << "mirrored about the second normal only";

    collision.contacts = {ContactPoint{{}, {0, 0, 0}}};
    rule.OnCollisionEnter(collision);
    EXPECT_TRUE(Near(ball.velocity(), {1, 0, 1}, 1e-6f)) << "a zero normal only scales";

    rule.SetEnabled(false);
    // A new velocity is needed here: with the old one, a rule that still ran would give the same
    // result and go unnoticed.
    collision.relativeVelocity = {5, 0, 0};
    rule.OnCollisionEnter(collision);
    EXPECT_TRUE(Near(ball.velocity(), {1, 0, 1}, 1e-6f));

    rule.SetEnabled(true);
    collision.rigidbody = nullptr;
    rule.OnCollisionEnter(collision); // a static collider touching the cushion: nothing to set
}

} // namespace
