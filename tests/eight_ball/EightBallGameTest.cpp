/*
 * Plays short games at the simulated table through EightBallGame's own methods and checks the
 * referee's calls, the refusals and where balls end up. A test moves balls into position, shoots,
 * and lets Play step frames until the game adds a call to its list; the state and the last call
 * are then compared with what the rules demand. Refused actions change nothing but the log, so
 * those are checked through captured warnings. Shots build on each other within a test, so the
 * order of steps matters.
 */
#include "TableFixture.h"

#include "eight_ball/EightBallGame.h"
#include "engine/core/support/Log.h"

#include <cmath>
#include <string>
#include <string_view>

using namespace Lumora;
using Engine::LogLevel;
using Engine::Vector3;

namespace {

// Two players at the shipped table, the game on the recorder's object; balls are set up by moving them, the
// game is played only through its own methods.
class HotSeat : public EightBallTest::TableFixture {
protected:
    HotSeat() : game(recorder->sceneObject().AddComponent<EightBallGame>()) { runtime.Step(Frame); }

    // Plays one call's worth: runs frames until the game has made one more call.
    bool Play(double limit = 40) {
        const size_t before = game.calls().size();
        // The limit counts simulated seconds, since each pass adds one Frame; a shot that never
        // gets its call ends the loop there.
        for (double t = 0; t < limit && game.calls().size() == before; t += Frame)
            runtime.Step(Frame);
        // False on a timeout, and also if one frame produced two calls.
        return game.calls().size() == before + 1;
    }
    // Puts `ball` in front of the south-west pocket and the cue ball behind it on the line.
    void LineUpForTheSouthWestPocket(int ball) {
        const Vector3 pocket{-HalfX, 0, -HalfZ}, at{-0.45f, 0, -1.05f};
        // The unit vector from the pocket to the ball, times 0.25, puts the cue ball on the far
        // side, so a shot at the ball drives it towards the pocket.
        const Vector3 cue = at + (at - pocket).Normalized() * 0.25f;
        Place(ball, at.x, at.z);
        Place(0, cue.x, cue.z);
    }

    bool Warned(std::string_view part) const {
        // Searches the warnings since the start of the test, so each refusal needs a text of its
        // own to be told from earlier ones.
        for (const std::string& m : log.Messages(LogLevel::Warning))
            if (m.find(part) != std::string::npos)
                return true;
        return false;
    }

    EightBallGame& game;
    Engine::LogCapture log;
};

TEST_F(HotSeat, AfterAScratchTheOtherPlayerPlacesTheCueBallClearOfEveryBall) {
    Place(0, -0.45f, -1.05f);
    // Aims the cue ball itself at the pocket with no ball placed between, which makes the scratch.
    game.Shoot(Vector3{-HalfX, 0, -HalfZ} - Vector3{-0.45f, 0, -1.05f}, 1.5f);
    ASSERT_TRUE(Play());
    EXPECT_EQ(game.calls().back().foul, Foul::CueBallPocketed);
    ASSERT_EQ(game.state().shooter, 1);
    ASSERT_TRUE(game.state().ballInHand);

    game.Shoot({0, 0, 1}, 2);
    EXPECT_TRUE(Warned("shot refused: ball in hand: place the cue ball first"));
    EXPECT_FALSE(game.shotInProgress());

    const Vector3 onBall5 = Ball(5).position();
    game.PlaceCueBall({onBall5.x + 0.03f, 0, onBall5.z});
    EXPECT_TRUE(Warned("overlaps Ball05"));
    game.PlaceCueBall({0.9f, 0, 0});
    EXPECT_TRUE(Warned("is not on the cloth"));
    // The scratched ball lies below the level of the cloth, so a negative height shows that
    // neither refused place moved it.
    EXPECT_LT(Ball(0).position().y, 0) << "a refused place leaves the cue ball where it was";

    game.PlaceCueBall({0.2f, 0, -0.6f});
    EXPECT_FLOAT_EQ(Ball(0).position().x, 0.2f);
    EXPECT_FLOAT_EQ(Ball(0).position().z, -0.6f);
    EXPECT_NEAR(Ball(0).position().y, R, 0.001f);
    game.Shoot({0, 0, 1}, 3);
    ASSERT_TRUE(game.shotInProgress());
    ASSERT_TRUE(Play());
    EXPECT_EQ(game.calls().back().shooter, 1);
    // The refused shot took no number: the scratch was 1 and this one is 2.
    EXPECT_EQ(game.calls().back().shot, 2);
}

TEST_F(HotSeat, TheEightPottedOnTheBreakComesBackOnTheLongStringAndTheBreakerGoesOn) {
    LineUpForTheSouthWestPocket(8);
    game.ShootAt(8, PocketEnum::SouthWest, 1.5f);
    ASSERT_TRUE(Play());
    const RefereeCall& call = game.calls().back();
    ASSERT_EQ(call.potted, std::vector<int>{8}) << call.ToString();
    EXPECT_EQ(call.spotted, std::vector<int>{8});
    EXPECT_EQ(call.nextShooter, 0);
    EXPECT_FALSE(call.winner);
    const Vector3 eight = Ball(8).position();
    EXPECT_NEAR(eight.x, 0, 1e-4f) << "on the long string";
    EXPECT_GE(eight.z, HalfZ / 2 - 1e-4f) << "on the foot spot or behind it";
    EXPECT_NEAR(eight.y, R, 0.001f);
    for (int n = 0; n <= 15; ++n) {
        if (n == 8)
            continue;
        // Two radii between centres is where balls just touch; n = 0 includes the cue ball in the
        // check.
        EXPECT_GE((Ball(n).position() - eight).Magnitude(), 2 * R) << BallName(n);
    }
}

TEST_F(HotSeat, TheEightOnAnOpenTableLosesAndEndsTheGame) {
    // Uses up the break and passes the turn, so the eight is potted on the open table and not
    // spotted as on a break.
    game.Shoot({0.02f, 0, 1}, 7);
    ASSERT_TRUE(Play());
    ASSERT_EQ(game.state().shooter, 1) << game.calls().back().ToString();
    LineUpForTheSouthWestPocket(8);
    game.CallPocket(PocketEnum::SouthWest);
    game.ShootAt(8, PocketEnum::SouthWest, 1.5f);
    ASSERT_TRUE(Play());
    EXPECT_EQ(game.calls().back().end, GameEnd::EightEarly) << game.calls().back().ToString();
    // Players are counted from 0 here and from 1 in the log: shooter 1 loses, so winner 0 is
    // "Player 1".
    EXPECT_EQ(game.state().winner, 0);
    EXPECT_TRUE(log.Contains("EightBall: game over, Player 1 wins after 2 shots"));

    game.Shoot({0, 0, 1}, 2);
    EXPECT_TRUE(Warned("shot refused: the game is over"));
    EXPECT_FALSE(game.shotInProgress());
}

} // namespace
