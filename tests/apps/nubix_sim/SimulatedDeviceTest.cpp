// A simulated device on a real broker, watched by a probe client.
#include "EventRecorder.h"
#include "ManualClock.h"
#include "SimulatedDevice.h"

#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace NubixSim {
namespace {

using namespace std::chrono_literals;
using ::Testing::ProbeMessage;

// Built by count because a plain "\0" literal would convert to an empty string. The tests compare
// whole payloads, so this single zero byte and an empty payload are different values.
const std::string NoPayload(1, '\0');

// Member order matters: the probe is built from the broker's port, so the broker comes first. A
// device is a local of the test body and is destroyed before the broker, recorder and clock it was
// given.
class SimulatedDeviceTest : public testing::Test {
protected:
    // Subscribes before the test body starts a device, so that the first announcement can be seen.
    void SetUp() override { probe.Subscribe("nubix/#"); }

    // Starts a device and waits for its announcement, which follows its subscriptions.
    std::unique_ptr<SimulatedDevice> Run(DeviceConfig config) {
        auto device = std::make_unique<SimulatedDevice>(config, BrokerAddress{broker.Host(), broker.Port()},
                                                        events, clock);
        std::string announce = device->AnnounceTopic();
        device->Start();
        // EXPECT and not ASSERT, because ASSERT needs a function that returns void. After a
        // timeout the device is still returned and the test goes on, already marked as failed.
        EXPECT_TRUE(probe.WaitForTopic(announce, 5s)) << announce;
        return device;
    }

    // Takes the first match in the probe's record, so with several messages on one topic the
    // oldest wins; Get clears the record for this reason. "(none)" keeps a topic that never
    // arrived apart from an empty payload and from NoPayload.
    std::string PayloadOf(const std::string& topic) {
        for (const auto& m : probe.Messages()) {
            if (m.topic == topic) {
                return m.payload;
            }
        }
        return "(none)";
    }

    // Sends a get and returns the answer.
    std::string Get(const std::string& id, const std::string& component, const std::string& variable) {
        // For A1, led_ring and num_leds the question goes to nubix/A1/get/led_ring/num_leds and
        // the answer is awaited on nubix/device_message/A1/value/led_ring/num_leds.
        std::string answer = "nubix/device_message/" + id + "/value/" + component + "/" + variable;
        // Drops earlier answers on the same topic, which would otherwise satisfy the wait and be
        // returned by PayloadOf. It also drops everything else, so a test must check its other
        // messages before calling Get.
        probe.Clear();
        probe.Publish("nubix/" + id + "/get/" + component + "/" + variable, NoPayload);
        EXPECT_TRUE(probe.WaitForTopic(answer, 3s)) << answer;
        return PayloadOf(answer);
    }

    // Sends an action and waits until the device has taken it (or rejected it).
    void Act(const std::string& id, const std::string& component, const std::string& action,
             const std::string& payload) {
        // Counted before the publish: an event recorded between the two would otherwise be part of
        // the starting count, and the wait would time out.
        std::size_t before = events.Of("action").size() + events.Of("error").size();
        probe.Publish("nubix/" + id + "/action/" + component + "/" + action, payload);
        EXPECT_TRUE(events.WaitFor(
            [&](const EventRecorder::Events& all) {
                // Recounts the whole record on each check. Events of every device count, so
                // another device acting at the same moment would end the wait too.
                std::size_t n = 0;
                for (const auto& e : all) {
                    // The comparison adds 1 or 0; an event without the key reads as "" and adds
                    // nothing.
                    n += e.value("event", "") == "action" || e.value("event", "") == "error";
                }
                return n > before;
            },
            3s));
    }

    ::Testing::MosquittoBroker broker;
    ::Testing::MqttProbe probe{broker.Port()};
    EventRecorder events;
    // Moves only when a test advances it, so fades and tones can be checked at exact moments.
    ManualClock clock;
};

// The order of the components is relied on: tests index the snapshot with 0 for led_ring, 1 for
// rfid_reader, 2 for imu and 3 for tone_player.
DeviceConfig Pocket() {
    return DeviceConfig{
        "A1", "pocket", "SW", {{"led_ring", 24}, {"rfid_reader", 24}, {"imu", 24}, {"tone_player", 24}}};
}

TEST_F(SimulatedDeviceTest, AnnouncesOnConnectAndWhenAsked) {
    auto a1 = Run(Pocket());
    auto bare = Run(DeviceConfig{"B2", "", "", {}});
    EXPECT_EQ(PayloadOf("nubix/connected/A1/pocket/SW"), NoPayload);
    EXPECT_EQ(probe.Count("nubix/connected/B2"), 1u); // no empty trailing levels

    // Without this the announcements made on connecting would already satisfy the count of two
    // below.
    probe.Clear();
    probe.Publish("nubix/all_devices/are_you_connected", NoPayload);
    EXPECT_TRUE(probe.WaitFor(
        [](const std::vector<ProbeMessage>& m) {
            int n = 0;
            for (const auto& x : m) {
                n += x.topic == "nubix/connected/A1/pocket/SW" || x.topic == "nubix/connected/B2";
            }
            return n == 2;
        },
        3s));
    // Still one per device: answering the question publishes an announcement but records no
    // further "connected" event.
    EXPECT_EQ(events.Of("connected").size(), 2u);
}

TEST_F(SimulatedDeviceTest, ActionReachesTheComponentRecord) {
    auto device = Run(Pocket());
    Act("A1", "led_ring", "set_color_all_leds", "255/0/0");

    // Needs no wait of its own, because Act returns only after an action or error event was
    // recorded, or after its timeout.
    EXPECT_EQ(device->LastPayload("led_ring", "set_color_all_leds"), "255/0/0");
    auto history = device->History("led_ring");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].error, "");
    auto message = events.Of("message", "A1").back();
    EXPECT_EQ(message.value("topic", ""), "nubix/A1/action/led_ring/set_color_all_leds");
    EXPECT_EQ(message.value("payload", ""), "255/0/0");
}

TEST_F(SimulatedDeviceTest, GetIsAnsweredAsText) {
    // Uses 12 where Pocket has 24, which shows that num_leds is answered from the configuration.
    auto device = Run(DeviceConfig{"A1", "pocket", "SW", {{"led_ring", 12}, {"rfid_reader", 24}}});
    EXPECT_EQ(Get("A1", "led_ring", "num_leds"), "12");
    // An empty value goes out as the no-payload byte, like every message without a value.
    EXPECT_EQ(Get("A1", "rfid_reader", "last_read_id"), NoPayload);
}

TEST_F(SimulatedDeviceTest, DropMakesTheBrokerSendTheWillAndRejoinAnnouncesAgain) {
    auto device = Run(Pocket());
    // The device calls return an empty string on success and otherwise the reason for the refusal.
    ASSERT_EQ(device->Drop(), "");
    // Well inside the keep-alive: the broker saw the socket close.
    ASSERT_TRUE(probe.WaitForTopic("nubix/disconnected/A1", 2s));
    EXPECT_EQ(PayloadOf("nubix/disconnected/A1"), NoPayload);
    EXPECT_EQ(device->State(), LinkState::Dropped);
    EXPECT_NE(device->Ping(), "");
    EXPECT_EQ(device->Drop(), "A1 is not connected (it is dropped)");

    ASSERT_EQ(device->Rejoin(), "");
    // The announcement from Run is still in the probe's record, so the one made on rejoining is
    // the second.
    EXPECT_TRUE(probe.WaitFor(
        [](const std::vector<ProbeMessage>& m) {
            int n = 0;
            for (const auto& x : m) {
                n += x.topic == "nubix/connected/A1/pocket/SW";
            }
            return n == 2;
        },
        5s));
    EXPECT_EQ(device->Rejoin(), "A1 is online; drop it first");
    // Subscribed again: actions reach it.
    Act("A1", "imu", "set_sensitivity", "7");
    EXPECT_EQ(device->LastPayload("imu", "set_sensitivity"), "7");
}

TEST_F(SimulatedDeviceTest, CleanStopSaysDisconnectedOnce) {
    auto device = Run(Pocket());
    device->Stop();
    EXPECT_TRUE(probe.WaitForTopic("nubix/disconnected/A1", 2s));
    // A will, had the broker sent one, arrived before the marker.
    ASSERT_TRUE(broker.WaitClientGone(device->ClientId(), 5s));
    // The order is needed: once the broker has let the client go, Sync brings in what was sent
    // until then. Counting earlier could miss a second message that was still on its way.
    ASSERT_TRUE(probe.Sync(5s));
    EXPECT_EQ(probe.Count("nubix/disconnected/A1"), 1u); // the will was not sent on top
    EXPECT_EQ(device->State(), LinkState::Stopped);
}

TEST_F(SimulatedDeviceTest, ReconnectsAndAnnouncesAfterTheBrokerRestarts) {
    auto device = Run(Pocket());
    broker.Stop();
    // Waits until the device has noticed the loss before the broker returns, so the second
    // "connected" event belongs to a new connection.
    ASSERT_TRUE(events.WaitForKind("disconnected", "A1", 5s));
    broker.Start();
    ASSERT_TRUE(events.WaitFor(
        [](const EventRecorder::Events& all) {
            int n = 0;
            for (const auto& e : all) {
                n += e.value("event", "") == "connected";
            }
            return n == 2;
        },
        10s));
    // Subscribed again: it answers the system's question.
    ASSERT_TRUE(probe.WaitConnected(5s));
    // The restart cut off the probe as well, hence the wait for its connection before it clears
    // its record and publishes.
    probe.Clear();
    probe.Publish("nubix/all_devices/are_you_connected", NoPayload);
    EXPECT_TRUE(probe.WaitForTopic("nubix/connected/A1/pocket/SW", 3s));
}

// Sends bytes that are not text, an overlong payload, an empty payload, an unknown component, a
// topic one level too deep and a get without a variable. Each must give exactly one error event,
// six in all.
TEST_F(SimulatedDeviceTest, MalformedMessagesDoNotStopIt) {
    auto device = Run(Pocket());
    probe.Publish("nubix/A1/action/led_ring/set_color_all_leds", std::vector<std::uint8_t>{0xff, 0x00, 0xfe});
    probe.Publish("nubix/A1/action/led_ring/set_color_all_leds", std::string(100000, '7'));
    probe.Publish("nubix/A1/action/led_ring/set_intensity", std::string());
    probe.Publish("nubix/A1/action/no_such/thing", "1");
    probe.Publish("nubix/A1/action/led_ring/set_intensity/deeper", "1");
    probe.Publish("nubix/A1/get/led_ring", "");
    ASSERT_TRUE(events.WaitFor(
        [](const EventRecorder::Events& all) {
            int n = 0;
            for (const auto& e : all) {
                n += e.value("event", "") == "error";
            }
            return n == 6;
        },
        3s));
    // The rejected set_intensity left the value at 0, and the answer shows that the device still
    // handles messages.
    EXPECT_EQ(Get("A1", "led_ring", "intensity"), "0");
    EXPECT_EQ(device->State(), LinkState::Online);
}

TEST_F(SimulatedDeviceTest, PingAndTapPublishTheirEvents) {
    auto device = Run(Pocket());
    ASSERT_EQ(device->Ping(), "");
    ASSERT_EQ(device->Tap(), "");
    EXPECT_TRUE(probe.WaitForTopic("nubix/device_message/A1/ping_ack", 2s));
    EXPECT_TRUE(probe.WaitForTopic("nubix/device_message/A1/event/imu/tapped", 2s));
    EXPECT_EQ(PayloadOf("nubix/device_message/A1/event/imu/tapped"), NoPayload);

    Act("A1", "imu", "set_sensitivity", "1536");
    EXPECT_EQ(Get("A1", "imu", "sensitivity"), "1536");
    // Index 2 is the imu in Pocket; the one tap comes from the Tap call above.
    EXPECT_EQ(device->Snapshot()["components"][2]["taps"], 1);
}

TEST_F(SimulatedDeviceTest, RfidReaderReportsTagsOnlyWhileEnabled) {
    auto device = Run(Pocket());
    EXPECT_EQ(device->RfidEnter("04:A3:5F"),
              "A1: the RFID reader is disabled (the system turns it on with enable_rfid)");

    // The payload "0" does not mean off here: the action itself enables the reader, and `enabled`
    // reads "1" below.
    Act("A1", "rfid_reader", "enable_rfid", "0");
    ASSERT_EQ(device->RfidEnter("04:A3:5F"), "");
    ASSERT_EQ(device->RfidLeave("0A:1B"), ""); // a tag it never saw: still reported
    const std::string enter = "nubix/device_message/A1/event/rfid_reader/rfid_enter";
    const std::string leave = "nubix/device_message/A1/event/rfid_reader/rfid_leave";
    // The leave is published after the enter, so waiting for it covers both.
    ASSERT_TRUE(probe.WaitForTopic(leave, 2s));
    // The counts and payloads are read before the first Get, which clears the probe's record.
    EXPECT_EQ(probe.Count(enter), 1u);
    EXPECT_EQ(PayloadOf(enter), "04:A3:5F");
    EXPECT_EQ(PayloadOf(leave), "0A:1B");
    EXPECT_EQ(Get("A1", "rfid_reader", "last_read_id"), "04:A3:5F");
    EXPECT_EQ(Get("A1", "rfid_reader", "enabled"), "1");
    // The entered tag stays listed, because the leave above named a different one.
    EXPECT_EQ(device->Snapshot()["components"][1]["tags"], nlohmann::ordered_json::array({"04:A3:5F"}));

    Act("A1", "rfid_reader", "disable_rfid", "0");
    // Refused although the tag is still on the reader: being disabled is enough.
    EXPECT_NE(device->RfidLeave("04:A3:5F"), "");
}

TEST_F(SimulatedDeviceTest, LedRingRunsAFadeOnTheDeviceClock) {
    auto device = Run(Pocket());
    // Colour 255/0/0, from intensity 20 to 80 in 1500 ms. The clock stands still until it is
    // advanced, so the first reading is the start value.
    Act("A1", "led_ring", "start_fading", "255/0/0/20/80/1500");
    EXPECT_EQ(Get("A1", "led_ring", "intensity"), "20");
    // Half of the 1.5 s: 20 + (80 - 20) x 0.5 = 50. The red channel is then 127.5, shown rounded
    // up as 0x80.
    clock.Advance(0.75);
    EXPECT_EQ(Get("A1", "led_ring", "intensity"), "50");
    EXPECT_EQ(device->Snapshot()["components"][0]["display"][0], "#800000"); // 255 x 0.5
    // Far past the end, the intensity stays at the target and the animation is cleared.
    clock.Advance(5);
    EXPECT_EQ(Get("A1", "led_ring", "intensity"), "80");
    EXPECT_EQ(device->Snapshot()["components"][0]["animation"], "none");
}

TEST_F(SimulatedDeviceTest, TonePlayerPlaysForTheToneDuration) {
    auto device = Run(Pocket());
    Act("A1", "tone_player", "set_volume", "38");
    // Frequency 500 for 100 ms.
    Act("A1", "tone_player", "tone", "500/100");
    EXPECT_EQ(Get("A1", "tone_player", "volume"), "38");
    EXPECT_EQ(Get("A1", "tone_player", "frequency"), "500");
    EXPECT_EQ(device->Snapshot()["components"][3]["playing"]["frequency"], 500);
    // Exactly the tone's length: at the end moment itself the tone already counts as over, and
    // "playing" is null.
    clock.Advance(0.1);
    EXPECT_TRUE(device->Snapshot()["components"][3]["playing"].is_null());
}

} // namespace
} // namespace NubixSim
