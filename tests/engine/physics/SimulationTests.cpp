/*
 * Runs a physics world through its fixture and checks what bodies do over time: falling, landing,
 * sleeping, bouncing, reacting to forces, being listed and being loaded from scene JSON. Tests set
 * up balls and boxes, advance the runtime with Frame or RunFor and then read the bodies back, so a
 * write that needs a step to act is followed by a Frame before it is checked. Expected numbers
 * follow from 0.02 s steps unless a scene file sets another length. The determinism test works
 * outside the fixture: it builds a whole runtime per run and compares hashes of the final body
 * states. The last test drives a body out of float range and checks that it is stopped and
 * reported.
 */
#include "engine/core/runtime/Runtime.h"
#include "engine/physics/PhysicsFixture.h"

#include <bit>
#include <cmath>
#include <memory>

using namespace Engine;
using PhysicsTest::Near;
using PhysicsTest::PhysicsFixture;

namespace {

class Simulation : public PhysicsFixture {};

TEST_F(Simulation, FallingBallLandsOnTheBoxAndComesToRest) {
    Floor();
    Rigidbody& ball = Ball("Ball", {0, 1, 0}, 0.1f);
    RunFor(0.2);
    EXPECT_LT(ball.transform().position().y, 0.9f) << "the ball falls under gravity";
    RunFor(3);
    EXPECT_TRUE(Near(ball.transform().position(), {0, 0.1f, 0}, 0.003f));
    EXPECT_LT(ball.velocity().Magnitude(), 0.01f);
    RunFor(3);
    EXPECT_TRUE(ball.IsSleeping()) << "a body at rest goes to sleep";
}

// The count is the step divided by the setting, rounded up: 0.02 / (1/120) = 2.4 gives 3 sub steps
// of about 0.0067 s. A setting longer than the step still gives one. The floats nearest 0.05 and
// 0.01 have an exact quotient a hair above 5, and rounding that up to 6 would fail the last case.
TEST_F(Simulation, StepsRunEqualSubStepsNoLongerThanTheSetting) {
    struct Case {
        float step, subStep;
        int expected;
    } cases[] = {
        {0.02f, 1.0f / 120, 3}, {0.02f, 0.01f, 2}, {0.02f, 0.02f, 1}, {0.02f, 0.05f, 1}, {0.05f, 0.01f, 5}};
    Ball("Ball", {0, 1, 0});
    for (const Case& c : cases) {
        physics.SetSubStep(c.subStep);
        physics.Simulate(c.step);
        EXPECT_EQ(physics.lastSubStepCount(), c.expected) << c.step << " / " << c.subStep;
    }
}

TEST_F(Simulation, FallTakesTheStepsTime) {
    // Free fall over a second of 0.02 s steps: y = -g t² / 2 within the integrator's first-order error.
    Rigidbody& ball = Ball("Ball", {0, 10, 0});
    // A first-order integrator with step h is off by about g * t * h / 2 after t seconds. Whole
    // 0.02 s steps would miss by 0.098 m, so the 0.05 m tolerance below holds only with sub steps
    // of about 0.01 s or less.
    RunFor(1);
    EXPECT_NEAR(ball.velocity().y, -9.81f, 1e-3f);
    EXPECT_NEAR(ball.transform().position().y, 10 - 9.81f / 2, 0.05f);
}

// A pool ball rolling at a thin cushion box must not pass it, whatever the phase of the steps at the moment
// of impact: 16 starts a fraction of a step apart.
TEST_F(Simulation, FastBallDoesNotEscapeThroughAThinWall) {
    // At 6 m/s the ball moves 0.12 m per step, more than its own diameter (0.057 m) and the
    // cushion's thickness (0.05 m) together. A check for overlap at the end of whole steps alone
    // could miss the cushion.
    const float radius = 0.028575f;
    auto bouncy = std::make_shared<PhysicsMaterial>();
    bouncy->bounciness = 1;
    Box("Slate", {0, -0.05f, 0}, {4, 0.1f, 1});
    Box("Cushion", {1.0f + 0.025f, 0.05f, 0}, {0.05f, 0.2f, 1}).sharedMaterial = bouncy; // near face at x = 1
    for (float speed : {3.0f, 6.0f}) {
        for (int start = 0; start < 16; ++start) {
            // Shifts the start by sixteenths of the distance covered in one step. At 3 m/s that is
            // 0.06 / 16 = 0.00375 m, so the impact falls at 16 different points within a step.
            const float x = -0.5f + speed * 0.02f * static_cast<float>(start) / 16.0f;
            Rigidbody& ball = Ball(fmt::format("Ball{0}", start), {x, radius, 0}, radius, 0.17f);
            ball.GetComponent<SphereCollider>()->sharedMaterial = bouncy;
            ball.SetVelocity({speed, 0, 0});
            bool escaped = false;
            // 40 steps are 0.8 s. The slower ball needs about 0.49 s to cover the 1.47 m to the
            // cushion, which leaves time to see it come back.
            for (int step = 0; step < 40; ++step) {
                Frame();
                // Looked at after each frame and kept, so a ball that passes the face and is
                // pushed back later still counts as escaped.
                escaped = escaped || ball.transform().position().x > 1.0f;
            }
            EXPECT_FALSE(escaped) << "speed " << speed << ", start " << start;
            EXPECT_LT(ball.velocity().x, 0.0f) << "the ball bounced back";
            // The next start reuses the same lane, so this ball has to be gone, one frame after
            // Destroy, before another is made.
            Destroy(ball.sceneObject());
            Frame();
        }
    }
}

TEST_F(Simulation, ForcesAndVelocityChanges) {
    // Without gravity or contacts, the forces below are the only thing that changes the velocity,
    // which allows tolerances of 1e-6.
    physics.SetGravity(Vector3::zero());
    Rigidbody& ball = Ball("Ball", {0, 0, 0}, 0.1f, 2.0f);
    Frame();

    ball.AddForce({4, 0, 0}); // 2 m/s² for one 0.02 s step
    Frame();
    EXPECT_NEAR(ball.velocity().x, 0.04f, 1e-6f);
    Frame();
    EXPECT_NEAR(ball.velocity().x, 0.04f, 1e-6f) << "a force lasts one step";

    ball.AddForce({1, 0, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(ball.velocity().x, 1.04f, 1e-6f) << "a velocity change is immediate";
    // An impulse is divided by the mass, 2 / 2 = 1 m/s, and shows in the velocity without a Frame
    // in between.
    ball.AddForce({0, 2, 0}, ForceMode::Impulse);
    EXPECT_NEAR(ball.velocity().y, 1.0f, 1e-6f);
    // An acceleration ignores the mass but waits for the step: 3 * 0.02 = 0.06 m/s. Dividing by
    // the mass of 2 would give 0.03.
    ball.AddForce({0, 0, 3}, ForceMode::Acceleration);
    Frame();
    EXPECT_NEAR(ball.velocity().z, 0.06f, 1e-6f);

    // Were this taken as an angular impulse, a solid ball's inertia of 0.4 * 2 * 0.1² = 0.008
    // would turn it into 625 rad/s instead of 5.
    ball.AddTorque({0, 5, 0}, ForceMode::VelocityChange);
    EXPECT_NEAR(ball.angularVelocity().y, 5.0f, 1e-6f) << "inertia plays no part";
}

// The expected speed is exp(-0.5 * 2), about 0.368. Scaling by 1 - 0.5 * 0.02 once per 0.02 s step
// would give about 0.366 and miss the tolerance.
TEST_F(Simulation, DragDecaysVelocityExponentially) {
    physics.SetGravity(Vector3::zero());
    Rigidbody& ball = Ball("Ball", {0, 0, 0});
    ball.SetDrag(0.5f);
    ball.SetVelocity({1, 0, 0});
    RunFor(2);
    EXPECT_NEAR(ball.velocity().x, std::exp(-1.0f), 1e-3f);
}

TEST_F(Simulation, EveryWriteWakesASleepingBody) {
    Floor();
    Rigidbody& ball = Ball("Ball", {0, 0.1f, 0});
    RunFor(4);
    ASSERT_TRUE(ball.IsSleeping());
    ball.SetVelocity({1, 0, 0});
    EXPECT_FALSE(ball.IsSleeping());
    Frame();
    EXPECT_GT(ball.transform().position().x, 0.01f)
        << "the velocity written to the sleeping body took effect";

    // Rolling without rolling friction, it would never stop by itself.
    ball.Sleep();
    ASSERT_TRUE(ball.IsSleeping());
    // Sleep also clears the velocity, so the speed along z checked below can come only from the
    // force.
    EXPECT_EQ(ball.velocity(), Vector3::zero());
    ball.AddForce({0, 0, 50});
    Frame();
    EXPECT_GT(ball.velocity().z, 0.5f);
}

// There is no floor here, so a body that gravity still reached would drop over a metre in the
// first half second. The pusher keeps its height because it is kinematic, although its gravity
// setting is left alone.
TEST_F(Simulation, BodyWithoutGravityFloatsAndKinematicBodyOnlyFollowsItsTransform) {
    Rigidbody& floating = Ball("Floating", {0, 1, 0});
    floating.SetUseGravity(false);
    Rigidbody& pusher = Ball("Pusher", {-1, 0.1f, 3});
    pusher.SetKinematic(true);
    Rigidbody& target = Ball("Target", {0, 0.1f, 3});
    target.SetUseGravity(false);
    RunFor(0.5);
    EXPECT_TRUE(Near(floating.transform().position(), {0, 1, 0}, 1e-6f));
    EXPECT_TRUE(Near(pusher.transform().position(), {-1, 0.1f, 3}, 1e-6f));
    // Moved by its transform at 2 m/s, the kinematic ball knocks the other one along.
    for (int i = 0; i < 40; ++i) {
        // 0.04 m per 0.02 s frame is 2 m/s, the velocity the kinematic body must report although
        // nobody sets it. Over 40 frames it goes from x = -1 to 0.6, past the target's start at 0,
        // so it has to meet the target.
        pusher.transform().Translate({0.04f, 0, 0});
        Frame();
    }
    EXPECT_NEAR(pusher.velocity().x, 2.0f, 1e-3f);
    EXPECT_GT(target.velocity().x, 1.0f);
    EXPECT_GT(target.transform().position().x, pusher.transform().position().x);
}

TEST_F(Simulation, BodiesAreListedAndFoundByInstanceId) {
    Rigidbody& a = Ball("A", {0, 1, 0});
    Rigidbody& b = Ball("B", {1, 1, 0});
    EXPECT_NE(a.GetInstanceId(), 0u);
    EXPECT_NE(a.GetInstanceId(), b.GetInstanceId());
    // The expected list is in order of creation, and the comparison fails on any other order.
    EXPECT_EQ(physics.activeBodies(), (std::vector<Rigidbody*>{&a, &b}));
    EXPECT_EQ(physics.FindBody(b.GetInstanceId()), &b);
    // The id is copied out first because `a` must not be used once its object is destroyed.
    const uint64_t id = a.GetInstanceId();
    Destroy(a.sceneObject());
    Frame();
    EXPECT_EQ(physics.FindBody(id), nullptr);
    EXPECT_EQ(physics.activeBodies(), (std::vector<Rigidbody*>{&b}));
    // Unlike the destruction above, switching the object off or on is expected to change the list
    // at once, with no Frame between.
    b.sceneObject().SetActive(false);
    EXPECT_TRUE(physics.activeBodies().empty());
    b.sceneObject().SetActive(true);
    EXPECT_EQ(physics.activeBodies().size(), 1u);
}

TEST_F(Simulation, ARigidbodyAddedLaterMakesTheObjectMoveAndRemovingItLeavesItStatic) {
    Floor();
    BoxCollider& crate = Box("Crate", {0, 2, 0}, {0.5f, 0.5f, 0.5f});
    RunFor(0.5);
    EXPECT_EQ(crate.transform().position().y, 2.0f);
    Rigidbody& body = crate.sceneObject().AddComponent<Rigidbody>();
    RunFor(2);
    EXPECT_NEAR(crate.transform().position().y, 0.25f, 0.01f);
    // Destroys only the component. The object keeps its collider at rest height 0.25, so its top
    // is at 0.5 and a ball of radius 0.1 settles at 0.6.
    Destroy(body);
    Frame();
    Rigidbody& ball = Ball("Ball", {0, 1, 0}, 0.1f);
    RunFor(2);
    EXPECT_NEAR(ball.transform().position().y, 0.6f, 0.01f)
        << "the crate is now a static box the ball lands on";
}

TEST_F(Simulation, SceneFilesAuthorBodiesCollidersAndSettings) {
    LoadScene(nlohmann::json::parse(R"({"objects": [
        {"name": "Settings", "components": [{"type": "Engine.PhysicsSettings",
            "fields": {"fixedDeltaTime": 0.01, "gravity": [0, -5, 0], "ignoredLayerPairs": [[3, 4]]}}]},
        {"name": "Floor", "layer": 4, "transform": {"position": [0, -0.5, 0]},
         "components": [{"type": "Engine.BoxCollider", "fields": {"size": [10, 1, 10]}}]},
        {"name": "Ball", "layer": 3, "transform": {"position": [0, 1, 0]},
         "components": [{"type": "Engine.SphereCollider", "fields": {"radius": 0.1}},
                        {"type": "Engine.Rigidbody", "fields": {"mass": 0.17, "drag": 0.1}}]}
    ]})"));
    EXPECT_FLOAT_EQ(runtime.time().fixedDeltaTime, 0.01f);
    EXPECT_TRUE(Near(physics.gravity(), {0, -5, 0}, 0));
    // The file gives the pair as 3, 4 and the question is asked as 4, 3: the setting holds both
    // ways round.
    EXPECT_TRUE(physics.GetIgnoreLayerCollision(4, 3));
    auto* ball = scene().Find("Ball")->GetComponent<Rigidbody>();
    EXPECT_FLOAT_EQ(ball->mass(), 0.17f);
    // With gravity 5 the ball falls nearly 2.5 m in a second, from y = 1 to about -1.5. Had the
    // floor stopped it, it would rest at 0.1.
    RunFor(1);
    EXPECT_LT(ball->transform().position().y, -0.5f) << "layers 3 and 4 do not collide";

    // The pointer in the message leads to the second number of the first pair, the 40 that lies
    // outside the layer range.
    EXPECT_THAT(
        [&] {
            LoadScene(nlohmann::json::parse(R"({"objects": [{"name": "S", "components": [
                {"type": "Engine.PhysicsSettings", "fields": {"ignoredLayerPairs": [[3, 40]]}}]}]})"),
                      "bad.json");
        },
        ::testing::ThrowsMessage<std::exception>(
            ::testing::AllOf(::testing::HasSubstr("bad.json"), ::testing::HasSubstr("/ignoredLayerPairs/0/1"),
                             ::testing::HasSubstr("0..31"))));
}

// --- determinism
// --------------------------------------------------------------------------------------------

uint64_t Mix(uint64_t hash, float value) {
    // Hashes the bit pattern rather than the value, so a difference in the last bit, or between 0
    // and -0, changes the result. The multiplication wraps in unsigned arithmetic and makes the
    // order of the values count.
    hash ^= std::bit_cast<uint32_t>(value);
    return hash * 0x100000001B3ull;
}

// A racked break on a small table: fifteen balls in a triangle, the cue ball struck into them.
uint64_t BreakHash(int steps) {
    // Each call builds its own clock, runtime and world, so the second run starts from new objects
    // rather than from what the first left behind.
    auto* clock = new ManualClock();
    Runtime runtime{std::unique_ptr<Clock>(clock)};
    PhysicsWorld& physics = PhysicsWorld::Install(runtime);
    Scene& scene = runtime.scene();
    auto box = [&](const char* name, Vector3 position, Vector3 size) {
        auto& o = scene.CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<BoxCollider>().size = size;
    };
    box("Slate", {0, -0.05f, 0}, {2.54f, 0.1f, 1.27f});
    box("North", {0, 0.05f, 0.66f}, {2.7f, 0.2f, 0.05f});
    box("South", {0, 0.05f, -0.66f}, {2.7f, 0.2f, 0.05f});
    box("East", {1.3f, 0.05f, 0}, {0.05f, 0.2f, 1.4f});
    box("West", {-1.3f, 0.05f, 0}, {0.05f, 0.2f, 1.4f});
    const float r = 0.028575f;
    auto ball = [&](const std::string& name, Vector3 position) -> Rigidbody& {
        auto& o = scene.CreateObject(name);
        o.transform().SetPosition(position);
        o.AddComponent<SphereCollider>().radius = r;
        auto& body = o.AddComponent<Rigidbody>();
        body.SetMass(0.17f);
        return body;
    };
    // Rows of 1 to 5 balls make 15. Neighbours in a row are 2.01 r apart and those in adjacent
    // rows about 2.02 r, just over the 2 r of touching balls, so nothing overlaps at the start.
    int n = 1;
    for (int row = 0; row < 5; ++row)
        for (int k = 0; k <= row; ++k)
            ball(fmt::format("Ball{0:02}", n++), {0.6f + static_cast<float>(row) * r * 1.75f, r,
                                                  (static_cast<float>(k) - row * 0.5f) * r * 2.01f});
    // Slightly off the centre line, so the hit on the rack is not symmetrical.
    Rigidbody& cue = ball("BallCue", {-0.6f, r, 0.003f});
    runtime.Step(0.02);
    cue.AddForce({6, 0, 0}, ForceMode::VelocityChange);
    runtime.RunFrames(steps, 0.02);
    uint64_t hash = 0xCBF29CE484222325ull;
    // The hash depends on the order of this list too, so the bodies must be listed in the same
    // order on each run.
    for (Rigidbody* b : physics.activeBodies()) {
        const Vector3 p = b->position(), v = b->velocity(), w = b->angularVelocity();
        const Quaternion q = b->rotation();
        for (float f : {p.x, p.y, p.z, q.x, q.y, q.z, q.w, v.x, v.y, v.z, w.x, w.y, w.z})
            hash = Mix(hash, f);
    }
    return hash;
}

TEST(PhysicsDeterminism, TheSameBreakTwiceGivesBitIdenticalBodies) {
    RegisterPhysicsTypes();
    const uint64_t first = BreakHash(150);
    const uint64_t second = BreakHash(150);
    EXPECT_EQ(first, second);
    // Were all bodies at rest by step 149, both hashes would be equal and this would fail, so the
    // step count has to end while something still moves.
    EXPECT_NE(first, BreakHash(149)) << "the hash sees the bodies move";
}

} // namespace

namespace {

// std::isfinite rejects infinities as well as NaN. The rotation is not looked at.
bool FiniteState(const Engine::Rigidbody& b) {
    for (const Engine::Vector3& v : {b.position(), b.velocity(), b.angularVelocity()})
        if (!std::isfinite(v.x) || !std::isfinite(v.y) || !std::isfinite(v.z))
            return false;
    return true;
}

// A body of absurd size overflows the solver: neither it nor the ball it touches may turn NaN; each is
// stopped with one error that names it.
TEST_F(Simulation, ABodyWhoseStateTurnsNonFiniteIsStoppedWithOneErrorNamingIt) {
    Floor();
    Engine::Rigidbody& huge = Ball("Huge", {0, 0.5f, 0}, 1);
    // 3e38 still fits in a float, whose largest value is about 3.4e38, but scale times radius does
    // not and becomes infinite.
    huge.transform().SetLocalScale({3e38f, 3e38f, 3e38f});
    huge.sceneObject().GetComponent<Engine::SphereCollider>()->radius = 3e38f;
    Engine::Rigidbody& ball = Ball("Ball", {0.5f, 0.2f, 0}, 0.1f);
    Frames(20);
    EXPECT_TRUE(FiniteState(huge));
    EXPECT_TRUE(FiniteState(ball));
    EXPECT_TRUE(std::isfinite(huge.transform().position().x));
    // The count covers all 20 frames, so an error repeated on each frame would fail as surely as
    // none.
    const auto errors = log.Messages(Engine::LogLevel::Error);
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& m) { return m.find("'Huge'") != std::string::npos; }),
              1)
        << ::testing::PrintToString(errors);
    // Being stopped means the body has been made kinematic.
    EXPECT_TRUE(huge.isKinematic());
}

} // namespace
