#include "PoolTableFixture.h"
#include "table_physics/OffTableGuard.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using namespace Engine;
using PhysicsTest::Near;

namespace {

class TablePlay : public TablePhysicsTest::PoolTableFixture {
protected:
    TablePlay() {
        RunFor(0.5); // the balls settle
        for (int n = 1; n <= 15; ++n)
            balls[n]->sceneObject().SetActive(false);
    }

    enum class Spin { None, Top, Back };
    struct Roll {
        float worstDegrees = 0; // largest heading change while it moved
        float distance = 0;
    };

    // The cue ball from near the south-west corner, struck `degrees` from the long axis toward the east,
    // watched until it stops or comes near a cushion.
    Roll Shoot(float degrees, float speed, Spin spin) {
        Rigidbody& ball = *balls[0];
        const float a = degrees * std::numbers::pi_v<float> / 180;
        const Vector3 dir{std::sin(a), 0, std::cos(a)};
        const Vector3 start{-HalfX + 0.2f, R, -HalfZ + 0.2f};
        ball.SetPosition(start);
        ball.SetVelocity(dir * speed);
        // Rolling forward about the axis across the motion: w = up x dir * v / R.
        const Vector3 roll = Vector3::Cross(Vector3::up(), dir) * (speed / R);
        ball.SetAngularVelocity(spin == Spin::None ? Vector3::zero() : spin == Spin::Top ? roll : -roll);
        Roll out;
        for (int step = 0; step < 1500; ++step) {
            Frame();
            const Vector3 p = ball.position(), v = ball.velocity();
            if (std::fabs(p.x) > HalfX - R - 0.12f || std::fabs(p.z) > HalfZ - R - 0.12f)
                break;
            const float horizontal = std::hypot(v.x, v.z);
            if (horizontal < 0.02f)
                break;
            const float heading = std::atan2(v.x, v.z) * 180 / std::numbers::pi_v<float>;
            out.worstDegrees = std::max(out.worstDegrees, std::fabs(heading - degrees));
            out.distance = Vector3::Distance(p, start);
        }
        return out;
    }
};

TEST_F(TablePlay, ABallStruckWithoutSideSpinKeepsItsHeading) {
    const char* spinNames[] = {"no spin", "top spin", "back spin"};
    for (float speed : {0.5f, 2.0f, 5.0f})
        for (Spin spin : {Spin::None, Spin::Top, Spin::Back}) {
            float worst = 0;
            int worstAt = 0;
            for (int degrees = 0; degrees <= 90; degrees += 5) {
                const Roll roll = Shoot(static_cast<float>(degrees), speed, spin);
                if (roll.worstDegrees > worst) {
                    worst = roll.worstDegrees;
                    worstAt = degrees;
                }
                EXPECT_LT(roll.worstDegrees, 0.05f)
                    << degrees << " deg at " << speed << " m/s, " << spinNames[static_cast<int>(spin)]
                    << ", over " << roll.distance << " m";
            }
            std::cout << fmt::format("{0} m/s, {1}: largest heading change {2:.4f} deg (struck at {3} deg)\n",
                                     speed, spinNames[static_cast<int>(spin)], worst, worstAt);
        }
}

// Hits on the north cushion's middle, straight and oblique, with the ball rolling: how high it lifts on the
// way in and out of its first rebound.
TEST_F(TablePlay, ACushionHitLiftsTheBallAtMostAMillimetre) {
    Rigidbody& ball = *balls[0];
    float worst = 0;
    for (float speed : {1.0f, 3.0f, 7.0f, 10.0f, 12.0f, 14.0f})
        for (float degrees : {0.0f, 30.0f, 60.0f}) {
            const float a = degrees * std::numbers::pi_v<float> / 180;
            const Vector3 dir{std::sin(a), 0, std::cos(a)};
            ball.SetPosition(Vector3{0, R, HalfZ - 0.25f} - dir * 0.05f);
            ball.SetVelocity(dir * speed);
            ball.SetAngularVelocity(Vector3::Cross(Vector3::up(), dir) * (speed / R));
            float highest = 0;
            // Until two steps after the rebound, before it reaches another cushion.
            for (int step = 0, after = 0; step < 50 && after < 2; ++step) {
                Frame();
                highest = std::max(highest, ball.position().y - R);
                if (ball.velocity().z < 0)
                    ++after;
            }
            worst = std::max(worst, highest);
            EXPECT_LT(highest, 0.001f) << speed << " m/s at " << degrees << " deg";
            std::cout << fmt::format("{0} m/s at {1} deg: lifted {2:.2f} mm\n", speed, degrees, highest * 1000);
        }
}

// Oblique hits on the north cushion that go on into the east one: the second rebound meets a ball that
// slides with the spin of its first roll; it lifts at most a millimetre too.
TEST_F(TablePlay, ASecondCushionHitLiftsTheBallAtMostAMillimetre) {
    Rigidbody& ball = *balls[0];
    for (float speed : {1.0f, 3.0f, 7.0f, 10.0f, 14.0f})
        for (float degrees : {30.0f, 45.0f, 60.0f}) {
            const float a = degrees * std::numbers::pi_v<float> / 180;
            const Vector3 dir{std::sin(a), 0, std::cos(a)};
            ball.SetPosition(Vector3{0, R, HalfZ - 0.25f});
            ball.SetVelocity(dir * speed);
            ball.SetAngularVelocity(Vector3::Cross(Vector3::up(), dir) * (speed / R));
            float highest = 0;
            bool second = false;
            // Until two steps after the rebound off the east cushion.
            for (int step = 0, after = 0; step < 150 && after < 2; ++step) {
                Frame();
                highest = std::max(highest, ball.position().y - R);
                second = second || ball.velocity().x < 0;
                after += second ? 1 : 0;
            }
            EXPECT_TRUE(second) << speed << " m/s at " << degrees << " deg: it reached the east cushion";
            EXPECT_LT(highest, 0.001f) << speed << " m/s at " << degrees << " deg";
            std::cout << fmt::format("second hit, {0} m/s at {1} deg: lifted {2:.2f} mm\n", speed, degrees,
                                     highest * 1000);
        }
}

// The table's figures that the README lists, each against a cloth table's range.
TEST_F(TablePlay, TheTablesFiguresLieWithinAClothTablesRanges) {
    Rigidbody& cue = *balls[0];
    auto place = [&](Vector3 at, Vector3 v, Vector3 w) {
        cue.SetPosition(at);
        cue.SetVelocity(v);
        cue.SetAngularVelocity(w);
    };
    // Sliding: struck at 2 m/s without spin, over its first 0.1 s.
    place({0, R, -1.0f}, {0, 0, 2}, {});
    Frame();
    const float slideFrom = cue.velocity().z;
    Frames(5);
    const float sliding = (slideFrom - cue.velocity().z) / 0.1f;
    // Rolling: 2 s of a natural roll from 1 m/s.
    place({0, R, -1.0f}, {0, 0, 1}, {1 / R, 0, 0});
    Frame();
    const float rollFrom = cue.velocity().z;
    RunFor(2);
    const float rolling = (rollFrom - cue.velocity().z) / 2;
    // Longer than the table: worked out from the deceleration.
    const float rollOut = 1 / (2 * rolling);
    // A cushion: rolling at 2 m/s straight into the north one.
    place({0, R, HalfZ - 0.2f}, {0, 0, 2}, {2 / R, 0, 0});
    for (int step = 0; step < 20 && cue.velocity().z > 0; ++step)
        Frame();
    const float cushion = -cue.velocity().z / 2;
    // Head-on at 2 m/s (sliding) into a resting ball.
    Rigidbody& object = *balls[1];
    object.sceneObject().SetActive(true);
    object.SetPosition({0, R, 0.2f});
    object.SetVelocity({});
    object.SetAngularVelocity({});
    place({0, R, 0.2f - 2 * R - 0.02f}, {0, 0, 2}, {});
    Frame();
    std::cout << fmt::format("sliding {0:.2f} m/s^2, rolling {1:.3f} m/s^2, roll-out from 1 m/s {2:.2f} m, "
                             "cushion ratio {3:.2f}, head-on from 2 m/s: {4:.3f} / {5:.3f} m/s\n",
                             sliding, rolling, rollOut, cushion, cue.velocity().z, object.velocity().z);
    EXPECT_GT(sliding, 1.5f);  // mu 0.2: 1.96
    EXPECT_LT(sliding, 2.5f);
    EXPECT_GT(rolling, 0.05f); // rolling resistance 0.005-0.015
    EXPECT_LT(rolling, 0.15f);
    EXPECT_GT(cushion, 0.7f);
    EXPECT_LT(cushion, 0.9f);
    EXPECT_GT(object.velocity().z, 1.85f);
    EXPECT_LT(std::fabs(cue.velocity().z), 0.1f);
}

// A ball thrown over the west cushion, spinning: it falls beside the table, is caught once, reported and
// stopped; its spin never turns into a sideways force while it is off the slate.
TEST_F(TablePlay, ABallThatLeavesTheTableIsCaughtReportedOnceAndStopped) {
    auto* guard = table->GetComponent<OffTableGuard>();
    ASSERT_NE(guard, nullptr);
    std::vector<std::string> reports;
    guard->ballLeftTable.AddListener([&](const BallLeftTable& r) {
        reports.push_back(r.name);
        EXPECT_EQ(r.ball.Get(), balls[0]);
    });
    Rigidbody& ball = *balls[0];
    ball.SetPosition({-HalfX + 0.05f, 0.3f, 0.4f});
    ball.SetVelocity({-3, 2, 0});
    ball.SetAngularVelocity({0, 0, 300});
    float fastest = 0;
    for (int step = 0; step < 150; ++step) {
        Frame();
        const Vector3 v = ball.velocity();
        fastest = std::max(fastest, std::hypot(v.x, v.z));
    }
    EXPECT_EQ(reports, std::vector<std::string>{"BallCue"});
    EXPECT_EQ(log.Count("Ball Cue left the table"), 1u);
    EXPECT_LT(fastest, 3.5f) << "no runaway";
    EXPECT_TRUE(ball.isKinematic());
    EXPECT_TRUE(Near(ball.velocity(), {}, 1e-6f));
    EXPECT_LT(ball.position().x, -HalfX);
}

// Balls potted through each kind of pocket are not reported.
TEST_F(TablePlay, APottedBallIsNotReportedAsLeavingTheTable) {
    balls[3]->sceneObject().SetActive(true);
    balls[7]->sceneObject().SetActive(true);
    balls[3]->SetPosition({-0.4f, R, -1.0f});
    balls[3]->SetVelocity({-1, 0, -1});
    balls[7]->SetPosition({0.3f, R, 0});
    balls[7]->SetVelocity({1.5f, 0, 0});
    RunFor(4);
    EXPECT_LT(balls[3]->position().y, 0.0f) << "potted";
    EXPECT_LT(balls[7]->position().y, 0.0f) << "potted";
    EXPECT_TRUE(table->GetComponent<OffTableGuard>()->caught().empty());
    EXPECT_EQ(log.Count("Ball 03 left the table") + log.Count("Ball 07 left the table"), 0u);
}

} // namespace
