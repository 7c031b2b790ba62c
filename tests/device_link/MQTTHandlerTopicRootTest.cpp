/*
 * Runs two MQTTHandlers with different topic roots against one broker, while a probe plays the
 * physical devices and counts what is published. Each handler has a scene device with the same id
 * A1, so only the root can keep them apart. Incoming messages take effect only when PumpUntil
 * calls Update.
 */
#include "device_link/Device.h"
#include "device_link/LinkTestBehaviours.h"
#include "device_link/LogWait.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/support/Log.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Nubix {
namespace {

using namespace std::chrono_literals;

class MQTTHandlerTopicRootTest : public LinkTest::LinkFixture {
protected:
    // The pointer is owned by `links` and stays valid when the vector grows, because only the
    // unique_ptr moves.
    MQTTHandler* Link(const std::string& root, const std::string& clientId) {
        LinkOptions options;
        options.host = broker.Host();
        options.port = broker.Port();
        options.topicRoot = root;
        options.clientId = clientId;
        links.push_back(std::make_unique<MQTTHandler>(options));
        return links.back().get();
    }
    // Updates the handlers and advances a frame before each check, so the condition sees the
    // newest messages. Returns false after 20 seconds.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto end = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < end) {
            // As the manager does, once a frame.
            for (auto& each : links)
                each->Update();
            Frame(0.02);
            if (done())
                return true;
            std::this_thread::sleep_for(2ms);
        }
        return false;
    }
    Engine::LogCapture log;
    ::Testing::MosquittoBroker broker;
    // Declared last, so the handlers are destroyed before the broker and the log they use.
    std::vector<std::unique_ptr<MQTTHandler>> links;
};

// Two games on one broker, each under its own root and client id: each pairs only its own device of
// the same id, sends only under its root, and neither takes the other's connection.
TEST_F(MQTTHandlerTopicRootTest, TwoGamesOnOneBrokerKeepApart) {
    ::Testing::MqttProbe probe(broker.Port());
    // The wildcard covers both roots and also "nubix", so a message sent under a wrong root can be
    // counted.
    probe.Subscribe("#");
    auto one = Link("table1", "table1-game");
    auto two = Link("table2", "table2-game");
    Device& first = MakeDevice("First", {"A1"});
    Device& second = MakeDevice("Second", {"A1"});
    one->AddDevice(first);
    two->AddDevice(second);
    ASSERT_TRUE(PumpUntil([&] { return one->IsConnected() && two->IsConnected(); }));
    EXPECT_EQ(one->Topics().announce, "table1/all_devices/are_you_connected");
    ASSERT_TRUE(probe.WaitForTopic("table1/all_devices/are_you_connected", 10s));
    ASSERT_TRUE(probe.WaitForTopic("table2/all_devices/are_you_connected", 10s));

    probe.Publish("table1/connected/A1/pocket/NE", "0");
    ASSERT_TRUE(PumpUntil([&] { return first.GetLinkStatus(); }));
    first.SendAction("led_ring", "set_color_all_leds", Payload{1, 2, 3});
    ASSERT_TRUE(probe.WaitForTopic("table1/A1/action/led_ring/set_color_all_leds", 10s));
    // The second game's marker: had it seen the announcement, it would have paired before this.
    probe.Publish("table2/device_message/MARK/ping_ack", "0");
    // MARK belongs to no scene device, so the log is the only place where its arrival shows.
    ASSERT_TRUE(PumpUntil([&] { return log.Contains("Received: table2/device_message/MARK/ping_ack"); }));
    // Gives a link started by mistake the time to complete; without it the check below could pass
    // too early.
    Frame(0.2);
    EXPECT_FALSE(second.GetLinkStatus()) << "the second game paired the first game's device";
    EXPECT_EQ(probe.Count("nubix/A1/action/led_ring/set_color_all_leds"), 0u);
    EXPECT_EQ(probe.Count("table2/A1/action/led_ring/set_color_all_leds"), 0u);
    // A broker closes the older connection when a second client arrives with the same id, which
    // would show up here.
    EXPECT_TRUE(LinkTest::LinesStartingWith(log, "Lost connection").empty());
    EXPECT_TRUE(one->IsConnected() && two->IsConnected());
}

} // namespace
} // namespace Nubix
