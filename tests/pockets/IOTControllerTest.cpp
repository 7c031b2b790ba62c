/*
 * Checks how scoring a ball drives the pockets' lights. Scored starts a routine that makes the
 * pocket send its animation, waits for the fade time and then sends the reset; a black ball
 * instead pulses every configured pocket, with no reset to follow. Tests watch two outputs, the
 * device commands and the log, and move time on with RunFor. Sent takes the commands gathered so
 * far and leaves none behind, so a bare call to it discards earlier ones. Pockets must be linked
 * before they send anything, which LinkedController sees to. The last test covers the lock type by
 * itself.
 */
#include "PocketsFixture.h"

#include "engine/core/support/Errors.h"
#include "pockets/BallEnum.h"

#include <thread>

using namespace PocketsTest;
using Lumora::BallEnum;
using Lumora::Pocket;
using Lumora::PocketEnum;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

// Holds no pocket name, because For strips it. A test that compares Sent directly has to put the
// name in front.
const std::string WhitePulse = "start_pulse 255/255/255/20/100/1000";

// Keeps the order of the parts, so a reset followed by an animation can be compared as one exact
// sequence.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> out;
    for (auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

std::vector<std::string> Stripes(const std::string& color) {
    std::vector<std::string> out = {"set_color_all_leds " + color, "set_intensity 50"};
    // Every second group of three LEDs is blacked out: 0-2, 6-8, 12-14 and 18-20. The groups
    // between keep the color set for all of them, which makes the stripes.
    for (int segment = 0; segment < 8; segment += 2)
        for (int k = 0; k < 3; ++k)
            out.push_back("set_color_one_led " + std::to_string(segment * 3 + k) + "/0/0/0");
    out.push_back("start_rotating 2000");
    return out;
}

class IOTControllerTest : public PocketsFixture {
protected:
    // All six pockets, linked, with the connected commands taken.
    Lumora::IOTController& LinkedController() {
        // Linking needs the pockets that LoadController creates. The log is cleared last, so tests
        // can compare whole message lists without the setup lines.
        LoadController();
        LinkAll();
        log.Clear();
        return *controller;
    }
    // The rfind call with position 0 matches only at the start of a message, so lines written by
    // other classes, such as Pocket, are left out.
    std::vector<std::string> IOTLines() {
        std::vector<std::string> out;
        for (const auto& message : log.Messages())
            if (message.rfind("IOTController", 0) == 0)
                out.push_back(message);
        return out;
    }
    std::optional<BallEnum> LastBall(PocketEnum location) { return PocketAt(location).GetLastBall(); }
};

} // namespace

// The log order shows that the routine runs inside Scored up to its wait, and that its handle is
// added only afterwards. The pocket is first put to rest, then pulsed in the ball's color.
TEST_F(IOTControllerTest, AScoredBallAnimatesItsPocketAndResetsAfterTheFadeTime) {
    auto& c = LinkedController();
    c.Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    const auto handle = c.GetCoroutine(PocketEnum::SouthWest);
    ASSERT_TRUE(handle);
    EXPECT_TRUE(handle->IsRunning());
    EXPECT_THAT(IOTLines(),
                ElementsAre("IOTController Scored: SolidRed shot down in South-West",
                            "IOTController Scored starting coroutine",
                            "IOTController Scored locked _coroutines", "IOTController Coroutine entered",
                            "IOTController Coroutine [South-West, SolidRed] waiting for 10 seconds",
                            "IOTController Scored adding coroutine " + handle->ToString()));
    EXPECT_THAT(Sent(), ElementsAre("SouthWest stop_pulse 0", "SouthWest set_color_all_leds 0/0/0",
                                    "SouthWest set_intensity 0", "SouthWest start_pulse 255/0/0/0/50/2000"));
    log.Clear();
    // 9.9 and then 0.2 seconds bracket the ten-second wait: nothing may be sent before it ends,
    // and the reset must be out by 10.1.
    RunFor(9.9);
    EXPECT_THAT(Sent(), IsEmpty());
    RunFor(0.2);
    EXPECT_THAT(Sent(), ElementsAre("SouthWest stop_pulse 0", "SouthWest set_color_all_leds 0/0/0",
                                    "SouthWest set_intensity 0"));
    EXPECT_THAT(IOTLines(),
                ElementsAre("IOTController Coroutine for [South-West, SolidRed] resuming and shutting down"));
    EXPECT_FALSE(handle->IsRunning());
}

// The first ball's reset was due at 10 seconds and the second's is due at 13. Running to 12.9 in
// silence proves that the old routine was stopped, and 13.1 brings the new reset.
TEST_F(IOTControllerTest, ASecondBallInThePocketReplacesTheFirstAndItsReset) {
    auto& c = LinkedController();
    c.Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    const auto first = *c.GetCoroutine(PocketEnum::SouthWest);
    RunFor(3);
    Sent();
    c.Scored(BallEnum::StripedRed, PocketEnum::SouthWest);
    EXPECT_TRUE(log.Contains("IOTController Scored stopping old coroutine " + first.ToString()));
    EXPECT_FALSE(first.IsRunning());
    EXPECT_THAT(For(Sent(), "SouthWest"), ElementsAreArray(Join({ResetAfterPulse, Stripes("255/0/0")})));

    RunFor(9.9); // past the first ball's reset time, short of the second's
    EXPECT_THAT(Sent(), IsEmpty());
    RunFor(0.2);
    // The striped ball started a rotation, so its reset includes stop_rotating, which the solid
    // ball's reset does not.
    EXPECT_THAT(For(Sent(), "SouthWest"), ElementsAre("stop_pulse 0", "stop_rotating 0",
                                                      "set_color_all_leds 0/0/0", "set_intensity 0"));
}

TEST_F(IOTControllerTest, PocketsAnimateAndResetIndependently) {
    auto& c = LinkedController();
    c.Scored(BallEnum::SolidYellow, PocketEnum::SouthWest);
    RunFor(3);
    c.Scored(BallEnum::SolidBlue, PocketEnum::NorthEast);
    // Taken once and filtered twice: a second call to Sent would find nothing left for the other
    // pocket.
    auto sent = Sent();
    EXPECT_EQ(For(sent, "SouthWest").back(), "start_pulse 255/235/4/0/50/2000");
    EXPECT_EQ(For(sent, "NorthEast").back(), "start_pulse 0/0/255/0/50/2000");
    EXPECT_FALSE(log.Contains("stopping old coroutine"));

    // This reaches 10.1 seconds, past yellow's reset but short of blue's at 13. Three more seconds
    // reach 13.1.
    RunFor(7.1);
    sent = Sent();
    EXPECT_THAT(For(sent, "SouthWest"), ElementsAreArray(ResetAfterPulse));
    EXPECT_THAT(For(sent, "NorthEast"), IsEmpty());
    RunFor(3);
    EXPECT_THAT(For(Sent(), "NorthEast"), ElementsAreArray(ResetAfterPulse));
}

// Two pockets have resets pending when the black ball falls. Those routines must be stopped, since
// a late reset would put out the end pulse in its pocket.
TEST_F(IOTControllerTest, TheBlackBallStopsEveryResetAndPulsesEveryPocketWhite) {
    auto& c = LinkedController();
    c.Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    c.Scored(BallEnum::StripedGreen, PocketEnum::West);
    RunFor(1);
    Sent();
    c.Scored(BallEnum::Black, PocketEnum::East);
    const auto sent = Sent();
    for (const auto& name : AllLocations()) {
        EXPECT_THAT(For(sent, name), ElementsAre(WhitePulse)) << name << ": no reset before the end pulse";
        EXPECT_EQ(LastBall(Location(name)), BallEnum::Black) << name;
    }
    // The stopped routine's handle can still be fetched; it just no longer runs.
    EXPECT_FALSE(c.GetCoroutine(PocketEnum::SouthWest)->IsRunning());
    RunFor(15);
    EXPECT_THAT(Sent(), IsEmpty()) << "the stopped resets never happen, and the end pulse has none";
    EXPECT_FALSE(log.Contains("resuming and shutting down"));
}

TEST_F(IOTControllerTest, TheBallAfterTheBlackReturnsEveryPocketToRestThenAnimatesItsOwn) {
    auto& c = LinkedController();
    c.Scored(BallEnum::Black, PocketEnum::East);
    // Copied so that the entry for the next ball can be compared with the black ball's and shown
    // to be a different one.
    const auto black = *c.GetCoroutine(PocketEnum::East);
    RunFor(1);
    Sent();
    c.Scored(BallEnum::SolidBlue, PocketEnum::SouthEast);
    const auto sent = Sent();
    for (const auto& name : AllLocations()) {
        if (name == "SouthEast")
            continue;
        EXPECT_THAT(For(sent, name), ElementsAreArray(ResetAfterPulse)) << name;
        EXPECT_EQ(LastBall(Location(name)), std::nullopt) << name;
    }
    // Its own pocket: out of the end animation first, then the scored animation (whose own reset finds
    // only the pulse flag left).
    EXPECT_THAT(For(sent, "SouthEast"),
                ElementsAreArray(Join({ResetAfterPulse, {"stop_pulse 0", "start_pulse 0/0/255/0/50/2000"}})));
    EXPECT_EQ(LastBall(PocketEnum::SouthEast), BallEnum::SolidBlue);
    const auto entry = c.GetCoroutine(PocketEnum::SouthEast);
    EXPECT_TRUE(entry && entry->IsRunning() && !(*entry == black));

    // Only the scored pocket has a reset pending. The others are already at rest and must send
    // nothing more.
    RunFor(10.1);
    EXPECT_THAT(Sent(), ElementsAre("SouthEast stop_pulse 0", "SouthEast set_color_all_leds 0/0/0",
                                    "SouthEast set_intensity 0"));
}

// A second black ball sends the pulse again without a reset first, and the pockets stay in the end
// state, so the following ball still has to clear all six.
TEST_F(IOTControllerTest, BlackTwiceRestartsTheEndAnimationAndTheNextBallClearsIt) {
    auto& c = LinkedController();
    c.Scored(BallEnum::Black, PocketEnum::East);
    Sent();
    c.Scored(BallEnum::Black, PocketEnum::NorthWest);
    auto sent = Sent();
    for (const auto& name : AllLocations())
        EXPECT_THAT(For(sent, name), ElementsAre(WhitePulse)) << name;

    c.Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    sent = Sent();
    // IsSupersetOf allows extra commands, which SouthWest needs because it gets its own animation
    // on top of the reset. Its last command is checked separately.
    for (const auto& name : AllLocations())
        EXPECT_THAT(For(sent, name), ::testing::IsSupersetOf(ResetAfterPulse)) << name;
    EXPECT_EQ(For(sent, "SouthWest").back(), "start_pulse 255/0/0/0/50/2000");
    EXPECT_EQ(LastBall(PocketEnum::East), std::nullopt);
}

// A ball in an unconfigured position sends nothing, at once or after the fade time. The black ball
// differs: it acts on the configured pockets wherever it falls.
TEST_F(IOTControllerTest, APositionWithoutAPocketOnlyWarns) {
    LoadController(Configs({"SouthWest"}));
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning, "6 devices recommended, only 1 configured"));
    LinkAll();
    controller->Scored(BallEnum::SolidRed, PocketEnum::West);
    EXPECT_TRUE(
        log.Contains(Engine::LogLevel::Warning,
                     "IOTController Coroutine scored in pocket West with no configured device, ignoring"));
    EXPECT_THAT(Sent(), IsEmpty());
    RunFor(11);
    EXPECT_THAT(Sent(), IsEmpty());

    controller->Scored(BallEnum::Black, PocketEnum::West);
    EXPECT_THAT(Sent(), ElementsAre("SouthWest " + WhitePulse))
        << "the configured pockets still end the game";
}

// With no linked device the routine ends at once, so a handle exists but is not running and no
// reset follows. The ball is still remembered as the pocket's last.
TEST_F(IOTControllerTest, AnUnlinkedPocketWarnsAndNeverWaits) {
    LoadController();
    controller->Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning,
                             "Pocket ResetScored pocket SouthWest has no connected device"));
    EXPECT_FALSE(log.Contains("waiting for"));
    EXPECT_FALSE(controller->GetCoroutine(PocketEnum::SouthWest)->IsRunning());
    RunFor(11);
    EXPECT_FALSE(log.Contains("resuming and shutting down"));
    EXPECT_EQ(LastBall(PocketEnum::SouthWest), BallEnum::SolidRed);
}

// 16 and -1 lie outside the balls, and 6 lies just past the six pockets, 0 to 5. The check comes
// before the first log line, so a rejected call leaves no message, command or routine behind.
TEST_F(IOTControllerTest, ScoredWithNumbersOutsideTheCatalogueFailsBeforeAnything) {
    auto& c = LinkedController();
    EXPECT_THROW(c.Scored(static_cast<BallEnum>(16), PocketEnum::West), Engine::IndexOutOfRangeError);
    EXPECT_THROW(c.Scored(static_cast<BallEnum>(-1), PocketEnum::West), Engine::IndexOutOfRangeError);
    EXPECT_THROW(c.Scored(BallEnum::SolidRed, static_cast<PocketEnum>(6)), Engine::IndexOutOfRangeError);
    EXPECT_THAT(IOTLines(), IsEmpty());
    EXPECT_THAT(Sent(), IsEmpty());
    EXPECT_FALSE(c.GetCoroutine(PocketEnum::West));
}

TEST_F(IOTControllerTest, TheFadeTimeIsReadWhenTheRoutineStartsWaiting) {
    auto& c = LinkedController();
    // Changed after the controller was loaded, yet the next ball uses it, so the value must not be
    // cached at creation. 2.05 seconds is then enough to see the reset.
    c.pocketsCommonConfig.scoredFadeTime = 2;
    c.Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    EXPECT_TRUE(log.Contains("IOTController Coroutine [South-West, SolidRed] waiting for 2 seconds"));
    Sent();
    RunFor(2.05);
    EXPECT_THAT(For(Sent(), "SouthWest"), ElementsAreArray(ResetAfterPulse));
}

TEST_F(IOTControllerTest, CreationFailuresAreReported) {
    // Without a template nothing can be created: the controller is unusable.
    LoadScene(
        {{"objects",
          {{{"name", "Broken"},
            {"components",
             {{{"type", "Nubix.NubixManager"}, {"fields", {{"settings", "settings/pockets_loopback.json"}}}},
              {{"type", "Lumora.IOTController"}}}}}}}});
    // Loading the scene is enough to run OnCreate, so the error is there without a frame. The
    // expected text also fixes the hint that tells the user which field to fill in.
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Error,
                             "Lumora.IOTController on 'Broken' failed in OnCreate: "
                             "pocketPrefab is not set; give it a pocket template such as "
                             "\"templates/pocket.json\""));
}

// The duplicate is entry 2, counted from zero. Creation stops there, so entry 3, NorthEast, gets
// no pocket although it is valid, and the first SouthWest keeps its place.
TEST_F(IOTControllerTest, ADuplicateLocationStopsPocketCreationThere) {
    Json configs = Configs({"SouthWest", "West"});
    configs.push_back(Config("SouthWest", "SW2"));
    configs.push_back(Config("NorthEast"));
    LoadController(configs);
    EXPECT_THAT(log.Messages(Engine::LogLevel::Error),
                ElementsAre(HasSubstr("stopped creating pockets at pocketsDeviceConfigs/2 (SouthWest): "
                                      "pocketsDeviceConfigs/2: a pocket for SouthWest already exists")));
    EXPECT_EQ(manager->GetDevices().size(), 3u) << "the duplicate's device is registered all the same";
    EXPECT_EQ(PocketAt(PocketEnum::SouthWest).GetComponent<Nubix::Device>()->GetDeviceName(), "SouthWest");
    EXPECT_EQ(controller->GetPocket(PocketEnum::NorthEast), nullptr);
    // Counts the entries in the configuration, not the pockets created, so it says 4 even though
    // only two pockets exist.
    EXPECT_TRUE(log.Contains("6 devices recommended, only 4 configured"));
}

// Here the failing entry registers no device, unlike a duplicate location, so the count stays at
// 1. The pocket created before the failure still has to link and animate.
TEST_F(IOTControllerTest, APairingErrorStopsPocketCreationButNotScoring) {
    Json configs = Configs({"SouthWest"});
    configs.push_back(Config("West", "rack", "DeviceType"));
    configs.push_back(Config("NorthEast"));
    LoadController(configs);
    EXPECT_THAT(log.Messages(Engine::LogLevel::Error),
                ElementsAre(HasSubstr(
                    "Device Type must be set in the prefab due to missing functionality in the API")));
    EXPECT_EQ(manager->GetDevices().size(), 1u);
    EXPECT_EQ(controller->GetPocket(PocketEnum::West), nullptr);
    EXPECT_EQ(controller->GetPocket(PocketEnum::NorthEast), nullptr);

    LinkAll();
    controller->Scored(BallEnum::SolidRed, PocketEnum::SouthWest);
    EXPECT_EQ(For(Sent(), "SouthWest").back(), "start_pulse 255/0/0/0/50/2000");
}

// Two successful takes need two unlocks before another thread can get in. The ASSERT ends the test
// if the second take fails, because the second unlock would then release a lock that is not held.
TEST(GenericValueLock, IsReentrantOnItsThreadAndExclusiveAcrossThreads) {
    Pocket::GenericValueLock<int> holder(3);
    holder.lock();
    ASSERT_TRUE(holder.try_lock()) << "the owning thread takes it again";
    // Starts as true so that the check fails unless the thread really stores false. Joining before
    // the read keeps the two threads from touching the variable at the same time.
    bool otherGot = true;
    std::thread([&] { otherGot = holder.try_lock(); }).join();
    EXPECT_FALSE(otherGot);
    holder.unlock();
    holder.unlock();
    // The lock belongs to the thread that takes it, so this thread must also release it before it
    // ends.
    std::thread([&] {
        otherGot = holder.try_lock();
        if (otherGot)
            holder.unlock();
    }).join();
    EXPECT_TRUE(otherGot);
    EXPECT_EQ(holder.Value, 3);
}
