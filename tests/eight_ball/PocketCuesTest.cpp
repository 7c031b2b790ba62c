/*
 * Checks which light commands the pocket rings receive when a pocket is called, a strike is made,
 * a foul is called or the game is won. PocketCues shares the rings with the pocket controller, so
 * the tests look at the order of commands for each ring as well as their presence. Each Sent()
 * hands over the commands since the previous one, so a test reads it after each action to keep the
 * actions apart.
 */
#include "../pockets/PocketsFixture.h"

#include "eight_ball/EightBallTypes.h"
#include "eight_ball/PocketCues.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace Lumora;

namespace {

const std::vector<std::string>& AllIds = PocketsTest::AllLocations();

// The six pockets of the controller, linked offline, with the cues beside them.
class PocketCuesOnTheRings : public PocketsTest::PocketsFixture {
protected:
    PocketCuesOnTheRings() {
        RegisterEightBallTypes();
        LoadController();
        cues = &scene().CreateObject("Cues").AddComponent<PocketCues>();
        LinkAll();
    }
    static RefereeCall Call(Foul foul, std::optional<int> winner = std::nullopt) {
        RefereeCall call;
        call.foul = foul;
        call.winner = winner;
        return call;
    }
    static std::vector<std::string> Actions(const std::vector<std::string>& commands) {
        std::vector<std::string> out;
        // Keeps the word before the first space, so "start_pulse 255/102/0/..." becomes
        // "start_pulse"; a command without a space stays whole.
        for (const std::string& c : commands)
            out.push_back(c.substr(0, c.find(' ')));
        return out;
    }

    static std::string First(const std::vector<std::string>& actions) {
        // An empty list gives an empty string, so a ring that got no command fails the comparison
        // instead of front() being called on an empty vector.
        return actions.empty() ? "" : actions.front();
    }
    static std::string Last(const std::vector<std::string>& actions) {
        return actions.empty() ? "" : actions.back();
    }

    PocketCues* cues = nullptr;
};

TEST_F(PocketCuesOnTheRings, TheCalledPocketPulsesUntilTheStrike) {
    cues->ShowCalledPocket(PocketEnum::NorthEast);
    auto sent = Sent();
    EXPECT_EQ(Actions(For(sent, "NorthEast")), std::vector<std::string>{"start_pulse"});
    EXPECT_EQ(sent.size(), 1u) << "only the called pocket";
    cues->ShowCalledPocket(PocketEnum::East);
    sent = Sent();
    // Only the first command is pinned, which leaves room for others that follow the stop on this
    // ring.
    EXPECT_EQ(First(Actions(For(sent, "NorthEast"))), "stop_pulse") << "a new call moves the cue";
    EXPECT_EQ(Actions(For(sent, "East")), std::vector<std::string>{"start_pulse"});
    cues->ShowStrike();
    EXPECT_EQ(First(Actions(For(Sent(), "East"))), "stop_pulse");
    cues->ShowStrike();
    EXPECT_TRUE(Sent().empty()) << "nothing called, nothing to undo";
}

TEST_F(PocketCuesOnTheRings, AFoulFlashesEveryRingOnceAfterTheControllersCommands) {
    // Makes the controller pulse the SouthWest ring before the foul, so that ring receives
    // commands from both sources.
    controller->Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    cues->ShowCall(Call(Foul::CueBallPocketed));
    const auto sent = Sent();
    const auto southWest = Actions(For(sent, "SouthWest"));
    EXPECT_EQ(Last(southWest), "start_fading") << "the potted ball's pulse went first";
    EXPECT_NE(std::find(southWest.begin(), southWest.end(), "start_pulse"), southWest.end());
    for (const std::string& id : AllIds)
        EXPECT_EQ(Last(Actions(For(sent, id))), "start_fading") << id;
    // The extra 0.1 s carries the clock past the end of the flash, so the stop commands have been
    // sent.
    RunFor(cues->flashSeconds + 0.1);
    const auto after = Sent();
    for (const std::string& id : AllIds)
        EXPECT_EQ(First(Actions(For(after, id))), "stop_fading") << id << ": back to rest after one flash";

    cues->ShowCall(Call(Foul::None));
    RunFor(cues->flashSeconds + 0.1);
    EXPECT_TRUE(Sent().empty()) << "a legal shot shows nothing";
}

TEST_F(PocketCuesOnTheRings, TheWinnersPulseFollowsTheBlackBallsEndPulseOnEveryRing) {
    controller->Scored(BallEnum::Black, PocketEnum::NorthEast);
    // Read before the win is shown: both pulses begin with start_pulse, and in one list they could
    // not be told apart.
    const auto endPulse = Sent();
    cues->ShowCall(Call(Foul::None, 1));
    const auto winner = Sent();
    for (const std::string& id : AllIds) {
        EXPECT_EQ(Actions(For(endPulse, id)), std::vector<std::string>{"start_pulse"}) << id;
        EXPECT_EQ(Actions(For(winner, id)), std::vector<std::string>{"start_pulse"}) << id;
        // rfind from position 0 tests for a prefix, so the colour is fixed and the values after it
        // are left open.
        EXPECT_EQ(First(For(winner, id)).rfind("start_pulse 255/102/0/", 0), 0u)
            << id << ": in the second player's colour, " << First(For(winner, id));
    }
}

} // namespace
