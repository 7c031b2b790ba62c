/*
 * Plays shots on the simulated table and checks the recorder's account of them against where the
 * balls really are. A test places balls, strikes through the fixture's Shoot, which returns the
 * finished record or nothing on a timeout, and then picks events out of the record with OfKind.
 * The last test starts the recorder by hand, because its ball has to leave the slate.
 */
#include "TableFixture.h"

#include "table_physics/OffTableGuard.h"

#include <algorithm>
#include <set>
#include <vector>

using namespace Lumora;
using Engine::Vector3;
using Kind = ShotEvent::Kind;

namespace {

class ShotRecorderOnTheTable : public EightBallTest::TableFixture {
protected:
    // Keeps the order of the record, so front() is the earliest event of that kind.
    static std::vector<ShotEvent> OfKind(const ShotRecord& r, Kind kind) {
        std::vector<ShotEvent> out;
        std::copy_if(r.events.begin(), r.events.end(), std::back_inserter(out),
                     [kind](const ShotEvent& e) { return e.kind == kind; });
        return out;
    }
};

TEST_F(ShotRecorderOnTheTable, TheBreakMeetsTheApexBallFirstAndPotsWhatDroppedBelowTheSlate) {
    // The break runs towards +z, so the apex is the object ball with the smallest z.
    int apex = 1;
    for (int n = 1; n <= 15; ++n)
        if (Ball(n).position().z < Ball(apex).position().z)
            apex = n;
    const Vector3 cueAt = Ball(0).position();

    const auto record = Shoot({0.02f, 0, 1}, 7);
    ASSERT_TRUE(record) << "the balls never came to rest";
    EXPECT_EQ(record->cueBallPosition, cueAt);
    EXPECT_FLOAT_EQ(record->speed, 7);
    ASSERT_FALSE(record->events.empty());
    EXPECT_EQ(record->events.front(), ShotEvent::FirstContact(apex));
    EXPECT_EQ(OfKind(*record, Kind::FirstContact).size(), 1u);

    // A set counts a ball once however many cushions it meets.
    std::set<int> atCushion;
    for (const ShotEvent& e : OfKind(*record, Kind::Cushion))
        atCushion.insert(e.ball);
    EXPECT_GE(atCushion.size(), 4u) << "a 7 m/s break drives the rack to the cushions";

    // Pots, told apart from the balls left on the table by where the balls are now.
    std::set<int> potted, below;
    // insert reports false for a number already in the set, which catches a ball potted twice.
    for (const ShotEvent& e : OfKind(*record, Kind::Pot))
        EXPECT_TRUE(potted.insert(e.ball).second) << "potted twice: " << e.ToString();
    // The slate lies at y = 0 and a resting ball's centre is one radius above it, so a negative y
    // means the ball has dropped.
    for (int n = 1; n <= 15; ++n)
        if (Ball(n).position().y < 0)
            below.insert(n);
    EXPECT_EQ(potted, below);
    EXPECT_EQ(OfKind(*record, Kind::CueBallPocketed).empty(), Ball(0).position().y > 0);
    EXPECT_TRUE(OfKind(*record, Kind::OffTable).empty());

    // With two object balls down and the cue ball still up, 16 - 2 - 0 = 14 positions are
    // expected.
    EXPECT_EQ(record->endPositions.size(), 16 - below.size() - (Ball(0).position().y < 0 ? 1 : 0));
    for (const BallPosition& at : record->endPositions) {
        EXPECT_EQ(at.position, Ball(at.ball).position()) << BallName(at.ball);
        EXPECT_LT(Ball(at.ball).velocity().Magnitude(), recorder->restSpeed) << BallName(at.ball) << " moves";
    }
}

TEST_F(ShotRecorderOnTheTable, AnObjectBallPottedIsRecordedWithItsPocketAfterTheContact) {
    const Vector3 pocket{-HalfX, 0, -HalfZ}, ball{-0.5f, 0, -1.1f};
    const Vector3 line = (ball - pocket).Normalized();
    // Pocket, ball and cue ball lie on one line. From the pocket to the ball is (0.135, 0, 0.17),
    // about 0.217 long, so line is about (0.62, 0, 0.78) and the cue ball goes to about x = -0.34,
    // z = -0.90. Shooting along -line is then a straight pot.
    const Vector3 cue = ball + line * 0.25f;
    Place(3, ball.x, ball.z);
    Place(0, cue.x, cue.z);
    const auto record = Shoot(line * -1.0f, 1.5f);
    ASSERT_TRUE(record);
    ASSERT_GE(record->events.size(), 2u);
    EXPECT_EQ(record->events[0], ShotEvent::FirstContact(3));
    EXPECT_EQ(OfKind(*record, Kind::Pot), std::vector<ShotEvent>{ShotEvent::Pot(3, PocketEnum::SouthWest)});
    EXPECT_LT(Ball(3).position().y, 0);
}

TEST_F(ShotRecorderOnTheTable, TheCueBallIntoACornerPocketIsPocketedThere) {
    Place(0, -0.45f, -1.05f);
    const auto record = Shoot(Vector3{-HalfX, 0, -HalfZ} - Vector3{-0.45f, 0, -1.05f}, 1.5f);
    ASSERT_TRUE(record);
    ASSERT_FALSE(OfKind(*record, Kind::CueBallPocketed).empty()) << record->events.size() << " events";
    EXPECT_EQ(OfKind(*record, Kind::CueBallPocketed).front().pocket, PocketEnum::SouthWest);
    EXPECT_TRUE(OfKind(*record, Kind::FirstContact).empty());
    EXPECT_EQ(record->endPositions.size(), 15u) << "the cue ball is no longer on the table";
}

TEST_F(ShotRecorderOnTheTable, ACushionWithoutABallIsACushionContactOnly) {
    Place(0, 0, -0.6f);
    const auto record = Shoot({-1, 0, 0}, 1);
    ASSERT_TRUE(record);
    // The loop below would pass on an empty record.
    ASSERT_FALSE(record->events.empty());
    for (const ShotEvent& e : record->events)
        EXPECT_EQ(e, ShotEvent::Cushion(0)) << e.ToString();
}

// The table's guard reports the ball; a table without one leaves the recorder to find it itself.
TEST_F(ShotRecorderOnTheTable, ABallFlyingOverTheCushionLeavesTheTable) {
    // The guarded round has to come first, since the other one destroys the guard for good.
    for (const bool guarded : {true, false}) {
        SCOPED_TRACE(guarded ? "the table's guard" : "no guard");
        if (!guarded)
            Engine::Destroy(*runtime.scene().FindObjectOfType<OffTableGuard>());
        Ball(0).SetKinematic(false); // the guard stopped it last round
        Place(0, 0, -0.6f);
        runtime.Step(Frame);
        ended.reset();
        recorder->BeginShot({1, 0, 0}, 4);
        // Replaces the cue's strike with an upward one. At 2 m/s sideways the ball covers the
        // 0.635 m from the middle to the side in about 0.32 s.
        Ball(0).SetVelocity({2, 4, 0});
        for (double t = 0; t < 20 && !ended; t += Frame)
            runtime.Step(Frame);
        ASSERT_TRUE(ended);
        EXPECT_EQ(OfKind(*ended, Kind::OffTable), std::vector<ShotEvent>{ShotEvent::OffTable(0)});
        EXPECT_TRUE(OfKind(*ended, Kind::Pot).empty());
    }
}

} // namespace
