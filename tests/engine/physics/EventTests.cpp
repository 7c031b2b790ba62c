/*
 * Drives small scenes of boxes and balls through the physics world and checks what is reported
 * about triggers, contacts and ignored pairs. Reports arrive by two paths: probes added to an
 * object collect its behaviour callbacks, and RecordContacts fills steps with one entry of contact
 * headers per physics step. Probes and the recorder have to be in place before the frames that
 * matter, since neither sees anything earlier. Where a test clears steps, index 0 becomes the next
 * step. Ignored pairs are also checked by whether the ball sinks into the floor or rests on it.
 */
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/objects/Scene.h"
#include "engine/physics/Physics.h"
#include "engine/physics/PhysicsFixture.h"

using namespace Engine;
using PhysicsTest::EventProbe;
using PhysicsTest::Near;
using PhysicsTest::PhysicsFixture;

namespace {

// GoogleTest builds a new fixture object for each test, so steps starts empty every time.
class Events : public PhysicsFixture {};

// The trigger is a unit box turned 45° about y: its world box reaches to ±0.707 in x and z, the box itself
// only to 0.5 along its diagonals.
TEST_F(Events, TriggersReportEnterStayExitOnTheExactShape) {
    BoxCollider& trigger = Box("Trigger", {0, 0, 0}, {1, 1, 1}, Quaternion::Euler(0, 45, 0));
    trigger.isTrigger = true;
    auto& onTrigger = Probe<EventProbe>(trigger);
    Rigidbody& ball = Ball("Ball", {0.6f, 0, 0.6f}, 0.05f);
    ball.SetUseGravity(false);
    auto& onBall = Probe<EventProbe>(ball);
    ASSERT_TRUE(trigger.bounds().Contains({0.6f, 0, 0.6f})) << "the ball sits in the box's world box";

    Frames(5);
    // The turned box has a face whose normal runs along x = z, 0.5 from the centre. The ball's
    // centre is 0.6 * 1.414 = 0.849 out that way; less its radius of 0.05 it still clears the face
    // by about 0.3.
    EXPECT_TRUE(onTrigger.calls.empty()) << "inside the world box but outside the box: no enter";

    ball.SetPosition({0, 0, 0});
    Frame();
    EXPECT_EQ(onTrigger.calls, (std::vector<std::string>{"Enter(Ball)"}));
    EXPECT_EQ(onBall.calls, (std::vector<std::string>{"Enter(Trigger)"}));
    Frames(2);
    // The step that reports Enter adds no Stay, so two more frames give exactly two.
    EXPECT_EQ(onTrigger.Count("Stay(Ball)"), 2);

    // Just past a face along the diagonal, still within the world box.
    ball.SetPosition({0.45f, 0, 0.45f});
    // Here the centre is 0.45 * 1.414 = 0.636 out, and the ball's nearest point 0.586, beyond the
    // face at 0.5. One frame must bring Exit to both sides, with no Stay after it.
    Frame();
    EXPECT_EQ(onTrigger.calls.back(), "Exit(Ball)");
    EXPECT_EQ(onBall.calls.back(), "Exit(Trigger)");
    Frames(3);
    EXPECT_EQ(onTrigger.Count("Enter(Ball)"), 1);
    EXPECT_EQ(onTrigger.Count("Exit(Ball)"), 1);
}

TEST_F(Events, TriggersDoNotPushAndSeeAFastBallPassingWithinOneStep) {
    BoxCollider& gate = Box("Gate", {0, 0, 0}, {0.02f, 1, 1});
    gate.isTrigger = true;
    auto& onGate = Probe<EventProbe>(gate);
    // One step moves the ball 6 * 0.02 = 0.12, from x = -0.08 to 0.04. It overlaps the gate only
    // while its centre is within 0.01 + 0.02 = 0.03 of zero, so it touches at neither end of the
    // step and only a check inside the step can find it.
    Rigidbody& ball = Ball("Ball", {-0.08f, 0, 0}, 0.02f);
    ball.SetUseGravity(false);
    ball.SetVelocity({6, 0, 0}); // through the gate in one 0.02 s step, inside it for one sub-step
    Frame();
    Frame();
    EXPECT_EQ(onGate.Count("Enter(Ball)"), 1);
    EXPECT_EQ(onGate.Count("Exit(Ball)"), 1);
    EXPECT_NEAR(ball.velocity().x, 6.0f, 1e-5f);
}

TEST_F(Events, ContactPairsBeginOnceWithBodyIdsAndNormalsFromTheOtherSide) {
    RecordContacts();
    BoxCollider& floor = Floor();
    Rigidbody& ball = Ball("Ball", {0, 0.3f, 0});
    RunFor(1);
    int began = 0, touching = 0;
    for (const auto& step : steps)
        for (const auto& header : step) {
            EXPECT_EQ(header.body, ball.GetInstanceId());
            EXPECT_EQ(header.otherBody, 0u) << "a static side has id 0 and comes second";
            ASSERT_EQ(header.pairs.size(), 1u);
            const auto& pair = header.pairs[0];
            EXPECT_EQ(pair.collider, ball.GetComponent<SphereCollider>()->GetInstanceId());
            EXPECT_EQ(pair.otherCollider, floor.GetInstanceId());
            ASSERT_FALSE(pair.points.empty());
            for (const auto& p : pair.points)
                EXPECT_TRUE(Near(p.normal, {0, 1, 0}, 1e-4f)) << "from the floor toward the ball";
            // The flag adds 1 only in a step where the pair is new, so the sum counts beginnings.
            began += pair.began;
            ++touching;
        }
    EXPECT_EQ(began, 1);
    // The ball's centre falls 0.2, from 0.3 to its resting height of 0.1. The bound leaves at most
    // 19 of the 50 steps for that fall.
    EXPECT_GT(touching, 30) << "the resting contact is reported every step, not begun again";
    EXPECT_EQ(steps.size(), 50u) << "the event comes after every step, also those without contacts";
    EXPECT_TRUE(steps.front().empty());
}

TEST_F(Events, ContactPairsBetweenTwoBodiesNameBoth) {
    physics.SetGravity(Vector3::zero());
    RecordContacts();
    Rigidbody& a = Ball("A", {0, 0, 0});
    Rigidbody& b = Ball("B", {0.5f, 0, 0});
    // The surfaces start 0.5 - 0.1 - 0.1 = 0.3 apart and close at 2 per second, so they meet after
    // 0.15 s, halfway through the run.
    b.SetVelocity({-2, 0, 0});
    RunFor(0.3);
    // These pointers refer into steps, so no frame may run and steps must not be cleared while
    // they are in use.
    std::vector<const HeaderCopy*> begun;
    for (const auto& step : steps)
        for (const auto& h : step)
            if (h.pairs.at(0).began)
                begun.push_back(&h);
    ASSERT_EQ(begun.size(), 1u);
    EXPECT_EQ(begun[0]->body, a.GetInstanceId()) << "two bodies: the lower collider id comes first";
    EXPECT_EQ(begun[0]->otherBody, b.GetInstanceId());
    EXPECT_TRUE(Near(begun[0]->pairs[0].points.at(0).normal, {-1, 0, 0}, 1e-3f)) << "from B toward A";
}

// The convention, from both sides: normals point from the other collider toward the receiver; the relative
// velocity is the other's velocity minus the receiver's, before the impact.
TEST_F(Events, CollisionEntryNormalsAndRelativeVelocityFollowOneConvention) {
    physics.SetGravity(Vector3::zero());
    // The near face is at 1.025 - 0.025 = 1.0. The ball touches it when its centre reaches 0.95,
    // after about 0.32 s at speed 3, so the 0.5 s run includes the impact.
    BoxCollider& wall = Box("Wall", {1.025f, 0, 0}, {0.05f, 1, 1});
    auto& onWall = Probe<EventProbe>(wall);
    Rigidbody& ball = Ball("Ball", {0, 0, 0}, 0.05f);
    auto& onBall = Probe<EventProbe>(ball);
    ball.SetVelocity({3, 0, 0});
    RunFor(0.5);
    ASSERT_EQ(onWall.collisions.size(), 1u);
    ASSERT_EQ(onBall.collisions.size(), 1u);
    const Collision& w = onWall.collisions[0];
    const Collision& b = onBall.collisions[0];
    EXPECT_EQ(w.collider, ball.GetComponent<SphereCollider>());
    EXPECT_EQ(w.rigidbody, &ball);
    EXPECT_EQ(b.collider, &wall);
    // The wall has no Rigidbody, so a callback has to expect null here when the other side is
    // static.
    EXPECT_EQ(b.rigidbody, nullptr);
    EXPECT_TRUE(Near(w.relativeVelocity, {3, 0, 0}, 1e-4f)) << "the ball's motion toward the wall";
    EXPECT_TRUE(Near(b.relativeVelocity, {-3, 0, 0}, 1e-4f));
    ASSERT_GE(w.contactCount(), 1);
    EXPECT_TRUE(Near(w.GetContact(0).normal, {1, 0, 0}, 1e-4f)) << "from the ball toward the wall";
    EXPECT_TRUE(Near(b.GetContact(0).normal, {-1, 0, 0}, 1e-4f)) << "from the wall toward the ball";
    EXPECT_EQ(w.GetContact(0).thisCollider, &wall);
    EXPECT_EQ(w.GetContact(0).otherCollider, ball.GetComponent<SphereCollider>());
    EXPECT_NEAR(w.GetContact(0).point.x, 1.0f, 0.01f);
}

TEST_F(Events, IgnoreCollisionDropsAnExistingContactAndUndoesCleanly) {
    RecordContacts();
    BoxCollider& floor = Floor();
    Rigidbody& ball = Ball("Ball", {0, 0.1f, 0});
    auto& sphere = *ball.GetComponent<SphereCollider>();
    RunFor(0.5);
    ASSERT_FALSE(steps.back().empty());

    physics.IgnoreCollision(sphere, floor);
    // Set with the sphere first and read with the floor first: an ignored pair has no order.
    EXPECT_TRUE(physics.GetIgnoreCollision(floor, sphere));
    steps.clear();
    Frames(2);
    EXPECT_TRUE(steps[0].empty() && steps[1].empty()) << "the resting contact ends at once";
    EXPECT_LT(ball.transform().position().y, 0.099f) << "the ball sinks into the floor";

    physics.IgnoreCollision(sphere, floor, false);
    EXPECT_FALSE(physics.GetIgnoreCollision(floor, sphere));
    steps.clear();
    Frame();
    ASSERT_EQ(steps[0].size(), 1u) << "the pair, overlapping all along, is found again";
    EXPECT_TRUE(steps[0][0].pairs[0].began);
    RunFor(1);
    EXPECT_NEAR(ball.transform().position().y, 0.1f, 0.003f) << "pushed back out onto the floor";
}

TEST_F(Events, LayerMatrixDecidesWhichLayersCollide) {
    Floor().sceneObject().SetLayer(9);
    Rigidbody& ball = Ball("Ball", {0, 0.3f, 0});
    ball.sceneObject().SetLayer(8);
    Rigidbody& other = Ball("Other", {1, 0.3f, 0});
    other.sceneObject().SetLayer(7);
    physics.IgnoreLayerCollision(8, 9);
    EXPECT_TRUE(physics.GetIgnoreLayerCollision(9, 8));
    EXPECT_FALSE(physics.GetIgnoreLayerCollision(7, 9));
    // Bit n of the mask stands for layer n, and layers collide unless told otherwise, so only bit
    // 9 is zero.
    EXPECT_EQ(physics.LayerCollisionMask(8), ~(1u << 9));
    RunFor(0.5);
    EXPECT_LT(ball.transform().position().y, 0.0f);
    EXPECT_NEAR(other.transform().position().y, 0.1f, 0.003f);

    ball.SetPosition({0, 0.3f, 0});
    physics.IgnoreLayerCollision(8, 9, false);
    RunFor(1);
    EXPECT_NEAR(ball.transform().position().y, 0.1f, 0.003f);

    // A layer change reaches the world at the next step.
    ball.sceneObject().SetLayer(5);
    // The ball is resting on the floor by now, so the new layer's rule has to end a contact that
    // already exists.
    physics.IgnoreLayerCollision(5, 9);
    RunFor(0.5);
    EXPECT_LT(ball.transform().position().y, 0.0f);
}

// Callbacks run after the step: they may create and destroy physics objects.
class Spawner : public Behaviour {
public:
    void OnCollisionEnter(Collision& collision) override {
        Destroy(collision.sceneObject());
        // The first call reads 0 and goes on to create a sphere; later calls read 1 or more and
        // return. Without this, each landing would create another sphere and the scene would never
        // settle.
        if (spawned++)
            return;
        auto& o = sceneObject().scene().CreateObject("Spawned");
        // The floor reaches to 5 in x, so the sphere lands on it as well and causes the second
        // callback.
        o.transform().SetPosition({2, 1, 0});
        o.AddComponent<SphereCollider>().radius = 0.1f;
        o.AddComponent<Rigidbody>();
    }
    int spawned = 0;
    static void Describe(TypeBuilder<Spawner>& t) { t.Name("PhysicsTest.Spawner"); }
};

TEST_F(Events, CallbacksMayDestroyAndCreateBodies) {
    BoxCollider& floor = Floor();
    Probe<Spawner>(floor);
    Ball("Ball", {0, 0.3f, 0});
    // The ball falls 0.2 but the spawned sphere falls 0.9, from 1 to 0.1. The run must be long
    // enough for the first landing and end before the second, or the sphere would already be gone
    // when it is looked up.
    RunFor(0.5);
    EXPECT_EQ(scene().Find("Ball"), nullptr);
    SceneObject* spawned = scene().Find("Spawned");
    ASSERT_NE(spawned, nullptr);
    // The floor has no Rigidbody and does not count, so the one body is the spawned sphere and the
    // destroyed ball has left the world.
    EXPECT_EQ(physics.activeBodies().size(), 1u);
    RunFor(1);
    EXPECT_EQ(scene().Find("Spawned"), nullptr) << "it landed and was destroyed in turn";
}

TEST_F(Events, DisabledBehavioursGetNoCallbacks) {
    BoxCollider& trigger = Box("Trigger", {0, 0, 0}, {1, 1, 1});
    trigger.isTrigger = true;
    auto& probe = Probe<EventProbe>(trigger);
    probe.SetEnabled(false);
    Rigidbody& ball = Ball("Ball", {0, 0, 0});
    ball.SetUseGravity(false);
    Frames(3);
    EXPECT_TRUE(probe.calls.empty());
    probe.SetEnabled(true);
    Frame();
    // The overlap began while the probe was disabled. Enabling it does not replay the missed
    // Enter, so its first call is Stay.
    EXPECT_EQ(probe.calls, (std::vector<std::string>{"Stay(Ball)"}));
}

} // namespace
