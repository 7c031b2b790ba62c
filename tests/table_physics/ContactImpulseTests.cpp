/*
 * Tests the rule that mirrors a ball's velocity about the average normal of its newly begun
 * contacts. Most tests build contact headers by hand, pass them to OnPhysicsContact and read the
 * job's results directly, or run a frame and look at the velocities. That order matters: a report
 * changes no velocity until the next physics step applies it. One test instead lets a real
 * collision supply the contacts and recomputes each expected velocity from the recorded ones, and
 * the last follows the result array through disabling and enabling.
 */
#include "engine/jobs/NativeArray.h"
#include "engine/physics/ContactPairHeader.h"
#include "table_physics/LowLevelRailBounce.h"
#include "TablePhysicsFixture.h"

#include <cmath>
#include <deque>

using namespace Engine;
using PhysicsTest::Near;

namespace {

// Contact headers built by hand, kept alive as long as a job may read them.
class Headers {
public:
    // One contact pair: whether it began in this step, and the normals, each of which becomes one
    // contact point.
    struct Pair {
        bool began;
        std::vector<Vector3> normals;
    };
    void Add(uint64_t body, uint64_t other, std::vector<Pair> pairs) {
        _specs.push_back({body, other, std::move(pairs)});
    }
    // Turns the specs into headers that point to pairs, which in turn point to points, all stored
    // in this object. The returned view refers to _headers, so this object must outlive the job
    // that reads it.
    PhysicsWorld::ContactHeaders Build() {
        _headers = NativeArray<ContactPairHeader>(static_cast<int>(_specs.size()), Allocator::Persistent);
        for (size_t h = 0; h < _specs.size(); ++h) {
            // A deque keeps references to its elements valid while it grows at the end, so
            // pointers stored for earlier headers stay good.
            auto& pairs = _pairs.emplace_back();
            for (const Pair& p : _specs[h].pairs) {
                auto& points = _points.emplace_back();
                for (const Vector3& n : p.normals)
                    points.push_back(ContactPairPoint{{}, n, 0, 0});
                // points.data() is taken after the last push_back, since growth could move the
                // vector's storage.
                pairs.push_back(ContactPair{1, 2, p.began, static_cast<int>(points.size()), points.data()});
            }
            _headers[static_cast<int>(h)] = ContactPairHeader{_specs[h].body, _specs[h].other,
                                                              static_cast<int>(pairs.size()), pairs.data()};
        }
        return _headers.AsReadOnly(_headers.Length());
    }

private:
    struct Spec {
        uint64_t body, other;
        std::vector<Pair> pairs;
    };
    std::vector<Spec> _specs;
    std::deque<std::vector<ContactPair>> _pairs;
    std::deque<std::vector<ContactPairPoint>> _points;
    NativeArray<ContactPairHeader> _headers;
};

class ContactImpulses : public TablePhysicsTest::TablePhysicsFixture {
protected:
    // Puts the rule on a new object. Mirrored velocities are scaled by the square root of
    // `multiplier`: 0.25 halves the speed and so leaves a quarter of the kinetic energy.
    LowLevelRailBounce& Rule(float multiplier) {
        auto& rule = scene().CreateObject("Table").AddComponent<LowLevelRailBounce>();
        rule.impulseMultiplier = multiplier;
        return rule;
    }
};

TEST_F(ContactImpulses, TheJobAveragesTheNormalsOfContactsThatBeganPerHeader) {
    LowLevelRailBounce& rule = Rule(1);
    Headers headers;
    // The begun pairs of body 11 sum to (1,0,0) + (0,0,1) + (1,0,1) = (2,0,2), divided by three
    // points. Averaging per pair first would give (0.75, 0, 0.75) instead.
    headers.Add(11, 0, {{true, {{1, 0, 0}, {0, 0, 1}}}, {false, {{0, 1, 0}}}, {true, {{1, 0, 1}}}});
    headers.Add(12, 13, {{false, {{0, 1, 0}, {0, 1, 0}}}});
    headers.Add(14, 0, {});
    rule.OnPhysicsContact(physics, headers.Build());
    ASSERT_EQ(rule.count(), 3);
    EXPECT_EQ(rule.result(0).ThisInstanceID, 11);
    EXPECT_EQ(rule.result(0).OtherInstanceID, 0);
    EXPECT_TRUE(Near(rule.result(0).AverageNormal, {2.0f / 3, 0, 2.0f / 3}, 1e-6f))
        << "three points of the two begun pairs; the continuing pair is left out";
    EXPECT_EQ(rule.result(1).OtherInstanceID, 13);
    EXPECT_TRUE(Near(rule.result(1).AverageNormal, {0, 0, 0}, 0)) << "only continuing contacts";
    EXPECT_TRUE(Near(rule.result(2).AverageNormal, {0, 0, 0}, 0)) << "no pairs";
}

TEST_F(ContactImpulses, ResultsGrowToPowersOfTwoAndNeverShrink) {
    LowLevelRailBounce& rule = Rule(1);
    EXPECT_EQ(rule.resultsCapacity(), 16);
    // One rule serves all cases, so their order matters: 3 and 0 headers follow 17 and must find
    // the capacity still at 32.
    struct Step {
        int headers, capacity;
    } cases[] = {{16, 16}, {17, 32}, {3, 32}, {0, 32}, {33, 64}, {64, 64}, {65, 128}};
    for (const Step& s : cases) {
        Headers headers;
        for (int i = 0; i < s.headers; ++i)
            headers.Add(static_cast<uint64_t>(100 + i), 0, {{true, {{0, 0, static_cast<float>(i + 1)}}}});
        rule.OnPhysicsContact(physics, headers.Build());
        EXPECT_EQ(rule.count(), s.headers);
        EXPECT_EQ(rule.resultsCapacity(), s.capacity) << s.headers << " headers";
        // Every header has a different normal, so a result written to the wrong slot would show.
        for (int i = 0; i < s.headers; ++i)
            ASSERT_EQ(rule.result(i).AverageNormal.z, static_cast<float>(i + 1));
    }
}

TEST_F(ContactImpulses, ManyHeadersInParallelBatchesEachGetTheirOwnResult) {
    LowLevelRailBounce& rule = Rule(1);
    Headers headers;
    const int n = 5000;
    for (int i = 0; i < n; ++i)
        headers.Add(static_cast<uint64_t>(i + 1), 0,
                    {{true, {{static_cast<float>(i), 0, 0}, {static_cast<float>(i), 2, 0}}}});
    rule.OnPhysicsContact(physics, headers.Build());
    EXPECT_EQ(rule.resultsCapacity(), 8192);
    for (int i = 0; i < n; ++i) {
        ASSERT_EQ(rule.result(i).ThisInstanceID, i + 1);
        // (i,0,0) and (i,2,0) average to (i,1,0). These whole numbers are exact in float, hence
        // the zero tolerance.
        ASSERT_TRUE(Near(rule.result(i).AverageNormal, {static_cast<float>(i), 1, 0}, 0));
    }
}

TEST_F(ContactImpulses, TheNextStepMirrorsEachBodyOfAPairOnceAndSkipsWhatIsGone) {
    // For v = (3,0,1) and n = (2,0,0) the dot product is 6 and the factor 2 * 6 / 4 = 3, so v - 3n
    // = (-3,0,1), then scaled by the root of the multiplier.
    struct Case {
        float multiplier;
        Vector3 expectedFirst;
    } cases[] = {
        {1, {-3, 0, 1}},
        {0.001f, Vector3{-3, 0, 1} * std::sqrt(0.001f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.multiplier);
        LowLevelRailBounce& rule = Rule(c.multiplier);
        Rigidbody& ball = Ball("Ball01", {0, 0, 0}, 0.028575f, 0.17f);
        Rigidbody& other = Ball("Ball02", {1, 0, 0}, 0.028575f, 0.17f);
        Rigidbody& gone = Ball("Ball03", {2, 0, 0}, 0.028575f, 0.17f);
        ball.SetVelocity({3, 0, 1});
        other.SetVelocity({0, 2, 0});
        gone.SetVelocity({1, 0, 0});
        // Read while the body exists, because the header must name it after its destruction.
        const uint64_t goneId = gone.GetInstanceId();
        Headers headers;
        // Both balls share one normal, of length 2: the mirror divides by its squared length.
        headers.Add(ball.GetInstanceId(), other.GetInstanceId(), {{true, {{2, 0, 0}}}});
        headers.Add(goneId, 0, {{true, {{1, 0, 0}}}});
        // A second header for the other ball, with a continuing contact only. If it counted, the
        // ball's (0,2,0) would be turned to (0,-2,0) or scaled twice.
        headers.Add(other.GetInstanceId(), 0, {{false, {{0, 1, 0}}}});
        Engine::Destroy(gone.sceneObject());
        // A frame passes between the destruction and the report, so the header names a body that
        // is already gone; the frame after the report applies the mirroring.
        Frame();
        rule.OnPhysicsContact(physics, headers.Build());
        Frame();
        EXPECT_TRUE(Near(ball.velocity(), c.expectedFirst, 1e-5f));
        EXPECT_TRUE(Near(other.velocity(), Vector3{0, 2, 0} * std::sqrt(c.multiplier), 1e-5f))
            << "mirrored about the same normal (no component along it), scaled once";
        Frame();
        EXPECT_TRUE(Near(ball.velocity(), c.expectedFirst, 1e-5f)) << "applied once";
        EXPECT_EQ(physics.debugLines().all().size(), 8u) << "four rays per body";
        // Clears the scene and the debug lines, so the second multiplier runs without the first
        // rule and its ray count starts at zero.
        Engine::Destroy(ball.sceneObject());
        Engine::Destroy(other.sceneObject());
        Engine::Destroy(rule.sceneObject());
        Frame();
        physics.debugLines().Clear();
    }
}

TEST_F(ContactImpulses, ZeroHeadersApplyNothingAndLaterBodiesJoin) {
    LowLevelRailBounce& rule = Rule(1);
    Rigidbody& late = Ball("Ball09", {0, 0, 0}, 0.028575f, 0.17f); // joins after the rule was enabled
    late.SetVelocity({1, 0, 0});
    Headers none;
    rule.OnPhysicsContact(physics, none.Build());
    Frame();
    EXPECT_EQ(rule.count(), 0);
    EXPECT_TRUE(Near(late.velocity(), {1, 0, 0}, 0));

    Headers one;
    // The normal points against the motion: the dot product is -1 and the factor -2, so (1,0,0) -
    // (2,0,0) = (-1,0,0). The sign of a normal makes no difference to the mirror.
    one.Add(late.GetInstanceId(), 0, {{true, {{-1, 0, 0}}}});
    rule.OnPhysicsContact(physics, one.Build());
    Frame();
    EXPECT_TRUE(Near(late.velocity(), {-1, 0, 0}, 1e-6f));
}

// No headers are passed by hand here: the physics world reports the contacts of the real collision
// to the rule.
TEST_F(ContactImpulses, ABallHittingAStaticCushionIsMirroredAtTheNextStepAndTheCushionGetsNothing) {
    Rule(0.25f);
    BoxCollider& cushion = Box("Cushion", {0.5f, 0, 0}, {0.2f, 0.5f, 4});
    auto bouncy = std::make_shared<PhysicsMaterial>();
    bouncy->bounciness = 1;
    cushion.sharedMaterial = bouncy;
    Rigidbody& ball = Ball("Ball05", {0, 0, 0}, 0.028575f, 0.17f);
    ball.sceneObject().GetComponent<Collider>()->sharedMaterial = bouncy;
    ball.SetVelocity({2, 0, 0.5f});
    RecordContacts();
    std::vector<Vector3> before, after;
    // The two probes take the velocity at the early and late points of each step, so their
    // difference shows what the rule did in between.
    Early().everyStep = [&] { before.push_back(ball.velocity()); };
    Late().everyStep = [&] { after.push_back(ball.velocity()); };
    RunFor(0.4);

    // A step whose contact event has a begun pair for the ball mirrors it in the following step; every
    // other step leaves its velocity alone.
    ASSERT_EQ(before.size(), steps.size());
    int mirroredSteps = 0;
    // Starts at 1 because step s is judged by the contacts recorded in step s - 1.
    for (size_t s = 1; s < steps.size(); ++s) {
        SCOPED_TRACE(::testing::Message() << "step " << s);
        Vector3 sum;
        int points = 0;
        for (const auto& h : steps[s - 1]) {
            EXPECT_EQ(h.body, ball.GetInstanceId());
            EXPECT_EQ(h.otherBody, 0u) << "the static side has no body";
            for (const auto& pair : h.pairs)
                if (pair.began)
                    for (const auto& p : pair.points) {
                        sum += p.normal;
                        ++points;
                    }
        }
        if (points == 0) {
            EXPECT_TRUE(Near(after[s], before[s], 0));
            continue;
        }
        ++mirroredSteps;
        // The average of several unit normals can be shorter than 1, which is why the mirror below
        // divides by its squared length.
        const Vector3 n = sum / static_cast<float>(points);
        const Vector3 v = before[s];
        const Vector3 mirrored = v - n * (2 * Vector3::Dot(n, v) / n.SqrMagnitude());
        // 0.5 is the square root of the multiplier 0.25.
        EXPECT_TRUE(Near(after[s], mirrored * 0.5f, 1e-5f));
    }
    // Without a single mirrored step the loop would have checked only unchanged velocities.
    EXPECT_GE(mirroredSteps, 1);
}

TEST_F(ContactImpulses, DisablingReleasesTheArrayAndReEnablingStartsAgain) {
    // Taken before the rule exists, so its result array is not part of the baseline. The count
    // covers other element types too, as the header array shows in the last check.
    const long before = NativeArray<JobResultStruct>::LivePersistentAllocations();
    LowLevelRailBounce& rule = Rule(1);
    Headers headers;
    for (int i = 0; i < 20; ++i)
        headers.Add(static_cast<uint64_t>(i + 1), 0, {{true, {{1, 0, 0}}}});
    rule.OnPhysicsContact(physics, headers.Build());
    EXPECT_EQ(rule.resultsCapacity(), 32);
    rule.SetEnabled(false);
    EXPECT_EQ(rule.resultsCapacity(), 0);
    EXPECT_EQ(rule.count(), 0);
    rule.SetEnabled(true);
    // Back at the starting size: the growth to 32 for 20 headers is not remembered.
    EXPECT_EQ(rule.resultsCapacity(), 16);
    rule.SetEnabled(false);
    EXPECT_EQ(NativeArray<JobResultStruct>::LivePersistentAllocations(), before + 1)
        << "only the test's own header array is alive";
}

} // namespace
