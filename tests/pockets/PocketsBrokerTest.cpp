#include "PocketsFixture.h"
#include "SimulatedPocketsFixture.h"

#include "device_components/LedRing.h"
#include "device_components/PayloadScale.h"
#include "support/TcpProxy.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

using namespace PocketsTest;
using Lumora::PocketEnum;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// The real pockets scene, its settings pointed at a private broker, and the six simulated pockets on it.
class PocketsBrokerTest : public SimulatedPocketsFixture {
protected:
    static const std::vector<std::string>& Ids() {
        static const std::vector<std::string> ids = {"POCKET-SW", "POCKET-W", "POCKET-NW",
                                                     "POCKET-NE", "POCKET-E", "POCKET-SE"};
        return ids;
    }
    std::vector<Lumora::Pocket*> Pockets() {
        std::vector<Lumora::Pocket*> pockets;
        for (int location = 0; location < 6; ++location)
            pockets.push_back(controller->GetPocket(static_cast<PocketEnum>(location)));
        return pockets;
    }
    int LinkedCount() {
        int linked = 0;
        for (Lumora::Pocket* pocket : Pockets())
            linked += pocket && pocket->GetComponent<Nubix::Device>()->linked ? 1 : 0;
        return linked;
    }
    // The link's connection history, for failure messages.
    std::string LinkLines() {
        std::string lines;
        for (const auto& line : log.Messages())
            if (line.rfind("Lost ", 0) == 0 || line.rfind("Could not connect", 0) == 0 ||
                line == "Connected" || line == "Connecting" || line.rfind("Stopped ", 0) == 0)
                lines += line + "\n";
        return lines;
    }
    Nubix::MQTTHandler& Link() { return *scene().FindObjectOfType<Nubix::NubixManager>()->GetMQTTHandler(); }
    // Every pocket linked and its device through the whole connect sequence (colour, intensity, pulse)
    // since the recorder was last cleared.
    bool AllShowTheirConnectedState() {
        if (LinkedCount() != 6)
            return false;
        for (const auto& id : Ids())
            if (Actions(id).size() < 3)
                return false;
        return true;
    }
    // The pockets scene, each pocket linked and pulsing; the recorder cleared.
    void LoadPocketsScene() {
        ASSERT_TRUE(simulator.WaitAllOnline(std::chrono::seconds(5)));
        Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pockets.json");
        Frame();
        controller = scene().FindObjectOfType<Lumora::IOTController>();
        ASSERT_NE(controller, nullptr);
        ASSERT_TRUE(PumpUntil([&] { return AllShowTheirConnectedState(); }));
        firstPulse = Actions("POCKET-SW").at(2);
        events.Clear();
    }
    // While cut off, each pocket shows its disconnected colour on its own ring mirror.
    void ExpectAllShowTheirDisconnectedColour() {
        for (Lumora::Pocket* pocket : Pockets()) {
            const auto* ring = pocket->GetComponentInChildren<Nubix::Example::LedRing>();
            ASSERT_NE(ring, nullptr);
            EXPECT_EQ(ring->uniformColor, pocket->disconnectedColor) << pocket->sceneObject().Path();
        }
    }
    // After the outage: the ring's colour and intensity again (still the disconnected ones), then the
    // connected pulse, on every device.
    void ExpectAllGotTheirStateAgain() {
        const Lumora::Pocket& sw = *Pockets()[0];
        const Engine::Color colour = sw.disconnectedColor;
        const std::string prefix = "nubix/POCKET-SW/action/led_ring/";
        // The intensity is whatever the mirror's pulse had reached: a disconnect does not stop it.
        EXPECT_THAT(Actions("POCKET-SW"),
                    ElementsAre(prefix + fmt::format("set_color_all_leds {0}/{1}/{2}",
                                                     Nubix::Example::PayloadScale::Channel(colour.r),
                                                     Nubix::Example::PayloadScale::Channel(colour.g),
                                                     Nubix::Example::PayloadScale::Channel(colour.b)),
                                ::testing::StartsWith(prefix + "set_intensity "), firstPulse));
        for (const auto& id : Ids()) {
            const auto actions = Actions(id);
            ASSERT_EQ(actions.size(), 3u) << id;
            EXPECT_NE(actions[2].find("/start_pulse "), std::string::npos) << id;
        }
    }

    Lumora::IOTController* controller = nullptr;
    std::string firstPulse;
};

} // namespace

TEST_F(PocketsBrokerTest, AStripedBallInSouthWestReachesItsPhysicalPocketAsTheseCommands) {
    ASSERT_TRUE(simulator.WaitAllOnline(std::chrono::seconds(5)));
    Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pockets.json");
    Frame();
    controller = scene().FindObjectOfType<Lumora::IOTController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        for (int location = 0; location < 6; ++location) {
            Lumora::Pocket* pocket = controller->GetPocket(static_cast<PocketEnum>(location));
            if (!pocket || !pocket->GetComponent<Nubix::Device>()->linked)
                return false;
        }
        return true;
    })) << "the six pockets pair by name with the simulated devices";

    const std::string sw = "nubix/POCKET-SW/action/led_ring/";
    // Every pocket's link ends with its connected pulse; wait for all six before potting.
    ASSERT_TRUE(PumpUntil([&] {
        for (const char* id : {"POCKET-SW", "POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
            if (Actions(id).size() < 3)
                return false;
        return true;
    }));
    EXPECT_THAT(Actions("POCKET-SW"),
                ElementsAreArray({sw + "set_color_all_leds 0/0/0", sw + "set_intensity 30",
                                  sw + "start_pulse 0/204/102/30/100/10000"}));
    events.Clear();

    scene().Find("Table/Pockets/SW")->GetComponent<PocketDetector>()->SimulateBallEntry("Ball11");
    std::vector<std::string> expected = {sw + "stop_pulse 0", sw + "set_color_all_leds 0/0/0",
                                         sw + "set_intensity 0", sw + "set_color_all_leds 255/0/0",
                                         sw + "set_intensity 50"};
    for (int led : {0, 1, 2, 6, 7, 8, 12, 13, 14, 18, 19, 20})
        expected.push_back(sw + "set_color_one_led " + std::to_string(led) + "/0/0/0");
    expected.push_back(sw + "start_rotating 2000");
    ASSERT_TRUE(
        PumpUntil([&] { return Actions("POCKET-SW").size() >= expected.size(); }, std::chrono::seconds(5)));
    // A moment more, so that a stray extra command would show.
    PumpUntil([] { return false; }, std::chrono::milliseconds(200));
    EXPECT_THAT(Actions("POCKET-SW"), ElementsAreArray(expected));
    EXPECT_TRUE(events.Of("error", "POCKET-SW").empty()) << "the simulator accepted every payload";
    for (const char* other : {"POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
        EXPECT_TRUE(Actions(other).empty()) << other;
} // namespace

TEST_F(PocketsBrokerTest, AfterABrokerRestartEveryPocketGetsItsStateAgain) {
    LoadPocketsScene();
    broker.Stop();
    // The devices' wills can unlink the pockets before the link sees its own connection go: wait for both.
    ASSERT_TRUE(PumpUntil([&] { return !Link().IsConnected(); })) << "the link sees the broker go";
    ASSERT_TRUE(PumpUntil([&] { return LinkedCount() == 0; })) << "a lost connection unlinks every pocket";
    ExpectAllShowTheirDisconnectedColour();

    broker.Start();
    ASSERT_TRUE(PumpUntil([&] { return AllShowTheirConnectedState(); }, std::chrono::seconds(20)));
    EXPECT_TRUE(Link().IsConnected());
    ExpectAllGotTheirStateAgain();
}

// The game's own traffic stops (a stalled process, a Wi-Fi drop) while the broker and the devices carry
// on: the broker gives the link up after the keep-alive and publishes its will, which resets every device.
TEST_F(PocketsBrokerTest, AfterTheGamesTrafficStallsPastTheKeepAliveEveryPocketGetsItsStateAgain) {
    Testing::TcpProxy proxy(broker.Port());
    linkPort = proxy.Port();
    LoadPocketsScene();
    ASSERT_EQ(proxy.Connections(), 1);
    proxy.Pause();
    ASSERT_TRUE(PumpUntil(
        [&] {
            if (LinkedCount() != 0)
                return false;
            for (const auto& id : Ids())
                if (events.Of("reset", id).empty())
                    return false;
            return true;
        },
        std::chrono::seconds(20)))
        << LinkedCount() << " pockets still linked";
    for (const auto& id : Ids())
        EXPECT_EQ(events.Of("reset", id)[0]["topic"], Nubix::MQTTHandler::WillTopic) << id;
    ExpectAllShowTheirDisconnectedColour();
    events.Clear();

    proxy.Resume();
    ASSERT_TRUE(PumpUntil([&] { return AllShowTheirConnectedState(); }, std::chrono::seconds(20)));
    EXPECT_GE(proxy.Connections(), 2);
    ExpectAllGotTheirStateAgain();
}

// Twenty restarts, each soon after the link is back (so its connections are as short-lived as in a fight
// over the client id): the link always reconnects, never takes a restart for a takeover, and each
// reconnect starts the back-off from its shortest delay, so the pockets are back soon after the last one.
TEST_F(PocketsBrokerTest, TwentyBrokerRestartsAtRandomIntervalsAndThePocketsPairAgainSoonAfter) {
    LoadPocketsScene();
    Nubix::MQTTHandler& link = Link();
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> uptimeMs(0, 1000);
    for (int restart = 1; restart <= 20; ++restart) {
        SCOPED_TRACE("restart " + std::to_string(restart));
        const std::size_t connections = log.Count("Connected");
        broker.Stop();
        broker.Start();
        ASSERT_TRUE(PumpUntil([&] { return log.Count("Connected") > connections && link.IsConnected(); },
                              std::chrono::seconds(20)))
            << LinkLines();
        EXPECT_EQ(link.NextRetryDelay(), Nubix::MQTTHandler::FirstRetryDelay);
        ASSERT_FALSE(link.HasGivenUp());
        const auto upUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(uptimeMs(random));
        PumpUntil([&] { return std::chrono::steady_clock::now() >= upUntil; });
    }
    events.Clear();
    broker.Stop();
    broker.Start();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(PumpUntil([&] { return AllShowTheirConnectedState(); }, std::chrono::seconds(20)));
    const auto repaired =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - back);
    RecordProperty("repair_ms", static_cast<int>(repaired.count()));
    std::printf("six pockets paired again %lld ms after the last restart\n",
                static_cast<long long>(repaired.count()));

    EXPECT_TRUE(log.Messages(Engine::LogLevel::Error).empty());
    // No attempt ever waited longer than the second step of the back-off.
    for (const auto& warning : log.Messages(Engine::LogLevel::Warning)) {
        EXPECT_EQ(warning.find("Kestro_Client"), std::string::npos) << "no takeover hint: " << warning;
        const auto at = warning.find("Retrying in ");
        if (at != std::string::npos) {
            EXPECT_LE(std::stod(warning.substr(at + 12)), 1.0) << warning;
        }
    }
}
