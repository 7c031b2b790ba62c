/*
 * Runs NubixManager against a real Mosquitto broker, with simulated devices on the other side, and
 * checks pairing, commands, events, shutdown and reconnection end to end. A link request reaches
 * the probe, SimulatedDevices::Answer replies with connected messages, and the manager pairs scene
 * devices from them as frames run. Nothing on the scene side moves without frames, so tests wait
 * through Pump, which alternates answering, one frame and a short real sleep. Broker traffic runs
 * on other threads, so a condition is polled with a deadline instead of being expected after a
 * fixed number of frames.
 */
#include "device_link/NubixManager.h"
#include "device_link/LogWait.h"
#include "device_link/ManagerFixture.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Nubix {
namespace {

using namespace std::chrono_literals;
using LinkTest::Calls;
using LinkTest::LedRingProbe;
using Json = nlohmann::json;

// The three fields become the tail of the connected topic, in the order id, type, name: {"B2",
// "ring", "north"} is announced as nubix/connected/B2/ring/north. None may contain a slash, which
// would add a topic level.
struct PhysicalDevice {
    std::string id;
    std::string type;
    std::string name;
};

// Plays physical devices on the broker: answers every announcement request with a connected message
// per device, and records the commands the devices receive.
class SimulatedDevices {
public:
    // The wildcard covers both the announcement requests that Answer counts and the action topics
    // that PayloadsOf reads. It also brings back the connected messages published here.
    SimulatedDevices(int port, std::vector<PhysicalDevice> devices)
        : _devices(std::move(devices)), probe(port) {
        probe.Subscribe("nubix/#");
    }
    // Sends one full round of replies for each request not yet answered, so two requests between
    // calls give two rounds. The count is read once; a request arriving during the loop waits for
    // the next call.
    void Answer() {
        const std::size_t requests = probe.Count(MQTTHandler::AnnounceTopic);
        for (; _answered < requests; ++_answered) {
            for (const auto& d : _devices)
                probe.Publish("nubix/connected/" + d.id + "/" + d.type + "/" + d.name, "");
        }
    }
    // Topics are compared whole, without wildcards. The result is empty when nothing arrived, so
    // callers wait for a message before using back().
    std::vector<std::string> PayloadsOf(const std::string& topic) const {
        std::vector<std::string> payloads;
        for (const auto& m : probe.Messages())
            if (m.topic == topic)
                payloads.push_back(m.payload);
        return payloads;
    }

private:
    std::vector<PhysicalDevice> _devices;
    // Counts requests, not devices. It belongs to this probe's own record, so a replacement object
    // starts again from zero.
    std::size_t _answered = 0;

public:
    ::Testing::MqttProbe probe;
};

class NubixManagerBrokerTest : public LinkTest::ManagerFixture {
protected:
    // Closing the scene here lets the link shut down while the broker still runs. The base
    // destructor closes it too, but by then the members of this class are gone.
    ~NubixManagerBrokerTest() override { runtime.CloseScene(); }

    // Frames (with the broker's threads running in real time) until `done` holds.
    bool Pump(const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        // The condition is tested before the deadline, so one that already holds succeeds without
        // running a frame. The deadline is real time, while each pass advances the game by 0.02 s.
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= end)
                return false;
            // There are no devices before the scene is loaded or while the broker is down in the
            // restart test.
            if (sim)
                sim->Answer();
            Frame(0.02);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    bool CallsContain(const std::string& call) {
        const auto& calls = Calls().Calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    }

    // A1, B2 and C3 each satisfy one way of pairing: by id, name and type. D4 matches no device of
    // the pairing scene and is left for the test that adds a lamp.
    static std::vector<PhysicalDevice> Physical() {
        return {{"A1", "ring", "x"}, {"B2", "ring", "north"}, {"C3", "pocket", "west"}, {"D4", "lamp", "l"}};
    }
    // The simulated devices subscribe before the manager exists, so that its first announcement
    // request finds them listening.
    NubixManager& LoadPairingScene() {
        sim = std::make_unique<SimulatedDevices>(broker.Port(), Physical());
        const std::string settings = WriteSettings({{"host", broker.Host()}, {"port", broker.Port()}});
        return LoadManager(settings, Json::array({DeviceObject("ById", {"A1"}),
                                                  DeviceObject("ByName", DeviceSetup::ByName("north")),
                                                  DeviceObject("ByType", DeviceSetup::ByType("pocket"))}));
    }
    // Looks up the scene object's name, such as "ByType", not the name the physical device
    // announced, such as "west".
    Device& DeviceNamed(NubixManager& manager, const std::string& name) {
        for (const auto& d : manager.GetDevices())
            if (d->name() == name)
                return *d;
        throw std::runtime_error("no device " + name);
    }

    ::Testing::MosquittoBroker broker;
    // Declared after the broker, so it is destroyed first and its probe leaves while the broker is
    // still there.
    std::unique_ptr<SimulatedDevices> sim;
};

TEST_F(NubixManagerBrokerTest, PairsSimulatedDevicesAndCarriesTheirTraffic) {
    NubixManager& manager = LoadPairingScene();
    ASSERT_TRUE(Pump([&] { return manager.AllDevicesConnected(); }));
    // The scene gave only the name "north"; the id comes from the announcement.
    EXPECT_EQ(DeviceNamed(manager, "ByName").GetDeviceId(), "B2");
    Device& byType = DeviceNamed(manager, "ByType");
    EXPECT_EQ(byType.GetDeviceId(), "C3");
    EXPECT_EQ(byType.GetDeviceName(), "west");

    // Commands out: component -> device -> link -> broker.
    DeviceNamed(manager, "ById").sceneObject().GetComponent<LedRingProbe>()->SendAction("set_intensity", 42);
    ASSERT_TRUE(Pump([&] { return !sim->PayloadsOf("nubix/A1/action/led_ring/set_intensity").empty(); }));
    EXPECT_EQ(sim->PayloadsOf("nubix/A1/action/led_ring/set_intensity"), std::vector<std::string>{"42"});

    // Events in: broker -> client thread -> queue -> the frame's dispatch -> component.
    sim->probe.Publish("nubix/device_message/C3/event/led_ring/tapped", "7");
    ASSERT_TRUE(Pump([&] { return CallsContain("ByType.led_ring.OnEvent(tapped, 7)"); }));
}

TEST_F(NubixManagerBrokerTest, NewDeviceAsksForAnnouncementsAndPairs) {
    NubixManager& manager = LoadPairingScene();
    ASSERT_TRUE(
        Pump([&] { return manager.AllDevicesConnected() && manager.GetMQTTHandler()->IsConnected(); }));
    // D4 has announced itself, but no scene device wanted a lamp yet.
    EXPECT_TRUE(log.Contains("New Device detected: D4, lamp, l"));
    // Taken before AddDevice, so the requests from the first pairing cannot satisfy the wait
    // below.
    const std::size_t before = sim->probe.Count(MQTTHandler::AnnounceTopic);

    Device& lamp = LoadDevice(DeviceObject("Lamp", DeviceSetup::ByType("lamp")));
    manager.AddDevice(lamp);
    // Immediate: out before the next frame runs.
    ASSERT_TRUE(sim->probe.WaitFor(
        [&](const auto& messages) {
            return static_cast<std::size_t>(
                       std::count_if(messages.begin(), messages.end(), [](const auto& m) {
                           return m.topic == MQTTHandler::AnnounceTopic;
                       })) > before;
        },
        10s));
    // The payload is one zero byte. It is built with a length because a string made from the
    // literal "\0" would be empty.
    EXPECT_EQ(sim->PayloadsOf(MQTTHandler::AnnounceTopic).back(), std::string(1, '\0'));
    ASSERT_TRUE(Pump([&] { return lamp.linked; }));
    EXPECT_EQ(lamp.GetDeviceId(), "D4");
    // The others answered too and stay as they were.
    EXPECT_TRUE(log.Contains("Already linked: [A1, , ]"));
    EXPECT_TRUE(manager.AllDevicesConnected());
}

TEST_F(NubixManagerBrokerTest, DestroyingTheManagerSendsQuitBeforeDisconnecting) {
    NubixManager& manager = LoadPairingScene();
    ASSERT_TRUE(
        Pump([&] { return manager.AllDevicesConnected() && manager.GetMQTTHandler()->IsConnected(); }));
    Engine::Destroy(manager.sceneObject());
    Frame(0.02);
    EXPECT_TRUE(log.Contains(Engine::LogLevel::Info, "Shutting down MQTTHandler"));
    // A refused publish would log this warning, so its absence shows the link was still connected
    // when quit was sent.
    EXPECT_FALSE(log.Contains(Engine::LogLevel::Warning, "Not connected to the broker, message not sent: " +
                                                             std::string(NubixManager::QuitTopic)));
    ASSERT_TRUE(sim->probe.WaitForTopic(NubixManager::QuitTopic, 10s));
    // A second quit or a will, had either been sent, arrived before the marker.
    ASSERT_TRUE(broker.WaitClientGone(MQTTHandler::ClientId, 10s));
    ASSERT_TRUE(sim->probe.Sync(10s));
    EXPECT_EQ(sim->PayloadsOf(NubixManager::QuitTopic), std::vector<std::string>{std::string(1, '\0')});
    EXPECT_EQ(sim->probe.Count(MQTTHandler::WillTopic), 0u) << "the disconnect was clean";
}

TEST_F(NubixManagerBrokerTest, BrokerRestartReconnectsAnnouncesAgainAndDevicesPairAgain) {
    NubixManager& manager = LoadPairingScene();
    ASSERT_TRUE(
        Pump([&] { return manager.AllDevicesConnected() && manager.GetMQTTHandler()->IsConnected(); }));
    Device& byId = DeviceNamed(manager, "ById");

    // A1 drops off (its will says so) just before the broker goes away.
    sim->probe.Publish("nubix/disconnected/A1", "");
    ASSERT_TRUE(Pump([&] { return !byId.linked; }));
    // The probe is a client of this broker and goes first. With no sim, Pump keeps running frames
    // but answers nothing.
    sim.reset();
    broker.Stop();
    // The zero timeout makes WaitForLog a single check; Pump does the waiting, so frames continue
    // during the outage.
    ASSERT_TRUE(Pump([&] {
        return LinkTest::WaitForLog(
            log, [](const auto& e) { return e.message.find("Retrying in 1 s") != std::string::npos; }, 0ms);
    }));
    // The link's next attempt is a second away: the devices come back first.
    broker.Start();
    sim = std::make_unique<SimulatedDevices>(broker.Port(), Physical());

    // The loss unlinked every device; each pairs again after its own announcement.
    ASSERT_TRUE(Pump([&] { return manager.AllDevicesConnected(); }));
    EXPECT_TRUE(byId.linked);
    // One line for the first connection and one for the reconnection.
    EXPECT_EQ(log.Count("Connected"), 2u);
    // This probe was created after the restart, so requests from before it are not in its count.
    EXPECT_GE(sim->probe.Count(MQTTHandler::AnnounceTopic), 1u);
    byId.sceneObject().GetComponent<LedRingProbe>()->SendAction("start_pulse");
    ASSERT_TRUE(Pump([&] { return !sim->PayloadsOf("nubix/A1/action/led_ring/start_pulse").empty(); }));
}

} // namespace
} // namespace Nubix
