/*
 * Follows a pocket through pairing, linking, scoring and resetting, and checks the exact commands
 * its ring sends. The fixture loads the device manager first; a pocket is then built from a
 * config, linked, and given balls from the catalogue. Two pieces of state steer it: whether its
 * device is linked, which decides if a score is shown, and the last ball, which records what went
 * in even when nothing is shown. Sent() takes the gathered commands, so it is called between steps
 * to separate them.
 */
#include "PocketsFixture.h"

#include "device_components/LedRing.h"
#include "engine/core/support/Errors.h"
#include "engine/render/MeshRenderer.h"
#include "pockets/BallDefinition.h"
#include "pockets/ModifiedLedRing.h"

#include <set>

using namespace PocketsTest;
using Lumora::BallDefinition;
using Lumora::BallEnum;
using Lumora::Pocket;
using Lumora::PocketEnum;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

const BallDefinition& Ball(BallEnum ball) {
    return BallDefinition::BallDefinitions[ball];
}

class PocketTest : public PocketsFixture {
protected:
    PocketTest() { LoadManager(); }

    // A linked pocket at South-West whose connected commands are already taken.
    Pocket& LinkedPocket(const Json& common = Json::object()) {
        Pocket& pocket = MakePocket(Config("SouthWest"), common);
        Link(pocket, "SW");
        Sent();
        return pocket;
    }
    // Reads the ring's local mirror instead of the commands, as a second check on which LEDs ended
    // up dark. The match is exact: opaque black only.
    std::set<int> DarkLeds(Pocket& pocket) {
        std::set<int> dark;
        auto* mirror = pocket.GetComponent<Nubix::Example::LedRing>()->GetColorRing();
        for (int led = 0; led < mirror->GetNumberOfSegments(); ++led)
            if (mirror->GetColor(led) == Engine::Color(0, 0, 0, 1))
                dark.insert(led);
        return dark;
    }
};

// Both ends are included: Range(0, 2) is {0, 1, 2}. A from greater than to gives an empty set.
std::set<int> Range(int from, int to) {
    std::set<int> out;
    for (int i = from; i <= to; ++i)
        out.insert(i);
    return out;
}
std::set<int> Union(std::initializer_list<std::set<int>> sets) {
    std::set<int> out;
    for (auto& s : sets)
        out.insert(s.begin(), s.end());
    return out;
}

} // namespace

TEST_F(PocketTest, LinkingShowsTheConnectedPulseAsTheLastCommandAndColoursTheMarker) {
    LoadScene({{"objects", {Detector("SouthWest"), Detector("West")}}});
    Pocket& pocket = MakePocket(Config("SouthWest"));
    EXPECT_THAT(Sent(), IsEmpty()) << "nothing goes out before the device links";
    Link(pocket, "SW");
    // The ring's own colour and intensity go out first and the connected pulse last. The pulse
    // colour 0, 0.8, 0.4 becomes 0/204/102, running between 30 and 100 over 10000 ms.
    EXPECT_THAT(Sent(), ElementsAre("SW set_color_all_leds 0/0/0", "SW set_intensity 30",
                                    "SW start_pulse 0/204/102/30/100/10000"));
    auto* marker = scene().Find("SouthWestMarker")->GetComponent<Engine::MeshRenderer>();
    EXPECT_EQ(marker->material()->color, Engine::Color(0, 0.8f, 0.4f, 1));
    EXPECT_TRUE(log.Contains("Pocket Connected called SetColor on SouthWestMarker (PocketDetector)"));
    EXPECT_EQ(scene().Find("WestMarker")->GetComponent<Engine::MeshRenderer>()->material()->color,
              Engine::Color(0.1f, 0.1f, 0.1f, 1))
        << "another position's marker is left alone";

    // The link is already down when the pocket picks its disconnected grey, so only the marker can
    // show it.
    pocket.GetComponent<Nubix::Device>()->SetLinkStatus(false);
    EXPECT_THAT(Sent(), IsEmpty()) << "unlinked, the grey goes nowhere (and the pulse is not stopped)";
    EXPECT_EQ(marker->material()->color, Engine::Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_TRUE(log.Contains("Pocket Disconnected called SetColor on SouthWestMarker (PocketDetector)"));
}

TEST_F(PocketTest, ConnectedAndDisconnectedWithoutAMarkerStillDriveTheRing) {
    Pocket& pocket = MakePocket(Config("East"));
    Link(pocket, "E");
    EXPECT_THAT(Sent(), ElementsAre("E set_color_all_leds 0/0/0", "E set_intensity 30",
                                    "E start_pulse 0/204/102/30/100/10000"));
    EXPECT_TRUE(log.Contains("Pocket Connected called SetColor on "));
    // Disconnected while still linked (as a direct call): grey at 0.5, the pulse keeps running.
    pocket.Disconnected();
    EXPECT_THAT(Sent(), ElementsAre("E set_color_all_leds 128/128/128", "E set_intensity 50"));
    EXPECT_TRUE(log.Contains("Pocket Disconnected called SetColor on "));
}

TEST_F(PocketTest, SolidBallPulsesAfterAReset) {
    Pocket& pocket = LinkedPocket();
    EXPECT_TRUE(pocket.Scored(Ball(BallEnum::SolidRed)));
    // The connected pulse started by linking is what the reset has to stop, so the reset commands
    // come before the ball's own pulse of 0 to 50 over 2000 ms.
    std::vector<std::string> expected = ResetAfterPulse;
    expected.push_back("start_pulse 255/0/0/0/50/2000");
    EXPECT_THAT(For(Sent(), "SW"), ElementsAreArray(expected));
    EXPECT_EQ(pocket.GetLastBall(), BallEnum::SolidRed);

    EXPECT_TRUE(pocket.Scored(Ball(BallEnum::White))) << "the cue ball counts as solid";
    EXPECT_THAT(For(Sent(), "SW").back(), "start_pulse 255/255/255/0/50/2000");
}

TEST_F(PocketTest, StripedBallDarkensEveryOtherSegmentAndRotates) {
    struct Case {
        int segments;
        std::set<int> dark;
    };
    // The segment size is 24 LEDs divided by the count, rounded down, and segments 0, 2, 4 and so
    // on go dark. With 8 segments the size is 3, so LEDs 0-2, 6-8, 12-14 and 18-20 are dark. With
    // 5 it is 4, and the four LEDs left over keep the ball's colour. Counts of 0 and 25 darken
    // nothing, yet the ring is still coloured and rotated.
    const std::vector<Case> cases = {
        {8, Union({Range(0, 2), Range(6, 8), Range(12, 14), Range(18, 20)})},
        {5, Union({Range(0, 3), Range(8, 11), Range(16, 19)})}, // LEDs 20..23 are past the last segment
        {0, {}},
        {25, {}}, // more segments than LEDs: segment size 0
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("scoredSegments " + std::to_string(c.segments));
        Pocket& pocket = LinkedPocket({{"scoredSegments", c.segments}});
        ASSERT_TRUE(pocket.Scored(Ball(BallEnum::StripedBlue)));

        std::vector<std::string> expected = ResetAfterPulse;
        // The whole ring is coloured before single LEDs are darkened, since a later whole-ring
        // colour would paint over them. The set iterates in ascending order, which is also the
        // order the LED commands must arrive in.
        expected.push_back("set_color_all_leds 0/0/255");
        expected.push_back("set_intensity 50");
        for (int led : c.dark)
            expected.push_back("set_color_one_led " + std::to_string(led) + "/0/0/0");
        expected.push_back("start_rotating 2000");
        EXPECT_THAT(For(Sent(), "SW"), ElementsAreArray(expected));
        EXPECT_EQ(DarkLeds(pocket), c.dark);
        Engine::Destroy(pocket.sceneObject());
        Frame();
    }
}

TEST_F(PocketTest, UnlinkedPocketShowsNothingButRemembersTheBall) {
    Pocket& pocket = MakePocket(Config("SouthWest"));
    // Scoring runs into the same link check as ResetScored, which is why the message is counted
    // twice below. The ball is recorded even though the result is false.
    EXPECT_FALSE(pocket.Scored(Ball(BallEnum::SolidGreen)));
    EXPECT_FALSE(pocket.ResetScored());
    EXPECT_THAT(Sent(), IsEmpty());
    EXPECT_EQ(log.Count("Pocket ResetScored pocket SouthWest has no connected device"), 2u);
    EXPECT_FALSE(log.Contains("Not linked")) << "no ring command was even tried";
    EXPECT_EQ(pocket.GetLastBall(), BallEnum::SolidGreen);

    // The end animation does not look at the link; leaving it does, and still forgets the black ball.
    pocket.ScoreBlack();
    EXPECT_EQ(pocket.GetLastBall(), BallEnum::Black);
    // Drops the two earlier warnings, so the one found below can only come from ResetBlack.
    log.Clear();
    pocket.ResetBlack();
    EXPECT_EQ(pocket.GetLastBall(), std::nullopt);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Warning,
                             "Pocket ResetScored pocket SouthWest has no connected device"));
}

TEST_F(PocketTest, ResetBlackOnlyLeavesTheEndAnimation) {
    Pocket& pocket = LinkedPocket();
    pocket.Scored(Ball(BallEnum::SolidYellow));
    Sent();
    pocket.ResetBlack();
    EXPECT_THAT(Sent(), IsEmpty()) << "not in the end animation: nothing to leave";
    EXPECT_EQ(pocket.GetLastBall(), BallEnum::SolidYellow);

    pocket.ScoreBlack();
    // The end animation starts over the yellow ball's pulse without stopping it; the stop, colour
    // and intensity commands follow only with ResetBlack.
    EXPECT_THAT(For(Sent(), "SW"), ElementsAre("start_pulse 255/255/255/20/100/1000")) << "no reset first";
    pocket.ResetBlack();
    EXPECT_THAT(For(Sent(), "SW"), ElementsAreArray(ResetAfterPulse));
    EXPECT_EQ(pocket.GetLastBall(), std::nullopt);
    pocket.ResetBlack();
    EXPECT_THAT(Sent(), IsEmpty()) << "a second ResetBlack finds no black ball";

    // Called directly with the black ball, Scored shows a black solid pulse and records Black.
    EXPECT_TRUE(pocket.Scored(Ball(BallEnum::Black)));
    EXPECT_EQ(For(Sent(), "SW").back(), "start_pulse 0/0/0/0/50/2000");
    EXPECT_EQ(pocket.GetLastBall(), BallEnum::Black);
}

TEST_F(PocketTest, PairingByNameOrByTheTemplatesType) {
    Pocket& byName = MakePocket(Config("SouthWest", "SW"));
    auto* device = byName.GetComponent<Nubix::Device>();
    EXPECT_TRUE(device->IsUsingDeviceName());
    EXPECT_EQ(device->GetDeviceName(), "SW");
    EXPECT_FALSE(device->useDeviceType);

    Pocket& byType = MakePocket(Config("West", "pocket", "DeviceType"));
    EXPECT_TRUE(byType.GetComponent<Nubix::Device>()->useDeviceType);
    EXPECT_FALSE(byType.GetComponent<Nubix::Device>()->IsUsingDeviceName());
    EXPECT_EQ(manager->GetDevices().size(), 2u);

    // Caught by hand because the message text is checked as well as the type.
    try {
        MakePocket(Config("East", "rack", "DeviceType"));
        FAIL() << "a type the template does not carry cannot be paired";
    } catch (const Engine::NotImplementedError& e) {
        EXPECT_STREQ(e.what(),
                     "Device Type must be set in the prefab due to missing functionality in the API");
    }
    EXPECT_EQ(manager->GetDevices().size(), 2u) << "the failed pocket's device is not registered";

    auto tmpl = runtime.assets().LoadTemplate("templates/pocket.json");
    auto* odd = Engine::SceneLoader::Instantiate(runtime, *tmpl).GetComponent<Pocket>();
    Pocket::PocketDeviceConfig config;
    // The value 7 stands for a pairing type that Initialize does not know. It must throw before
    // the device is registered, so the count stays at 2.
    config.pairingType = static_cast<Pocket::PocketPairingType>(7);
    EXPECT_THROW(odd->Initialize(config, {}, *manager), Engine::ArgumentOutOfRangeError);
    EXPECT_EQ(manager->GetDevices().size(), 2u);
}

TEST_F(PocketTest, APocketWhoseDeviceIsAlreadyLinkedConnectsDuringInitialize) {
    auto tmpl = runtime.assets().LoadTemplate("templates/pocket.json");
    auto* pocket = Engine::SceneLoader::Instantiate(runtime, *tmpl).GetComponent<Pocket>();
    auto* device = pocket->GetComponent<Nubix::Device>();
    device->OnConnect.ClearBindings(); // linked before the pocket was told anything
    // No manager has been given this pocket yet, so the test supplies the handler and the link
    // itself.
    device->SetMQTTHandler(offline.get());
    device->LinkDevice("SW");
    RunFor(0.12);
    auto* ring = pocket->GetComponent<Lumora::ModifiedLedRing>();
    // Guards the setup: had the pocket already reacted to the link, the pulse below would prove
    // nothing about Initialize.
    ASSERT_FALSE(ring->IsPulsing());

    Pocket::PocketDeviceConfig config;
    config.pairingValue = "SW";
    // Red differs from the default connected colour, so finding it on LED 0 of the mirror shows
    // that this config was used.
    config.connectedColor = Engine::Color(1, 0, 0, 1);
    pocket->Initialize(config, {}, *manager);
    EXPECT_TRUE(ring->IsPulsing());
    EXPECT_EQ(pocket->GetComponent<Nubix::Example::LedRing>()->GetColorRing()->GetColor(0),
              Engine::Color(1, 0, 0, 1));
}
