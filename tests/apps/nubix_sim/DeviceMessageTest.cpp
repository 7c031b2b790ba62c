// Routing and rejection of incoming messages, fed straight into a device that is not connected.
#include "EventRecorder.h"
#include "ManualClock.h"
#include "SimulatedDevice.h"

#include <gtest/gtest.h>

#include <string>

namespace NubixSim {
namespace {

// The order matters: the tests index Snapshot()["components"] by it, with 0 for led_ring, 1 for
// rfid_reader and 2 for imu. There is no tone_player, which the MissingComponent case depends on,
// and the ring's 24 LEDs give the valid indexes 0 to 23.
DeviceConfig Config() {
    return DeviceConfig{"A1", "pocket", "SW", {{"led_ring", 24}, {"rfid_reader", 24}, {"imu", 24}}};
}

// The payload is a std::string because some cases hold a zero byte, at which a plain C string
// would end.
struct Rejected {
    const char* name;
    std::string topic;
    std::string payload;
    std::string error;
};

// Prints the name alone, which also keeps binary payload bytes out of the test output.
void PrintTo(const Rejected& c, std::ostream* os) {
    *os << c.name;
}

class DeviceRejects : public testing::TestWithParam<Rejected> {};

// A valid colour goes in first, so there is a known state for the bad message to disturb.
// Afterwards there must be exactly one error naming the bad topic, and the history, last payload
// and snapshot must still show the first message.
TEST_P(DeviceRejects, LogsAndKeepsItsState) {
    const Rejected& c = GetParam();
    EventRecorder events;
    ManualClock clock;
    SimulatedDevice device(Config(), BrokerAddress{}, events, clock);
    device.HandleMessage("nubix/A1/action/led_ring/set_color_all_leds", "1/2/3");

    device.HandleMessage(c.topic, c.payload);

    auto errors = events.Of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value("error", ""), c.error);
    EXPECT_EQ(errors[0].value("topic", ""), c.topic);
    // The one action is the valid colour above; a second would mean that the refused message had
    // been recorded too.
    EXPECT_EQ(events.Of("action").size(), 1u);
    EXPECT_EQ(device.LastPayload("led_ring", "set_color_all_leds"), "1/2/3");
    // The decimal channels 1/2/3 appear as two hex digits each.
    EXPECT_EQ(device.Snapshot()["components"][0]["colors"][0], "#010203");
}

// The tail of the UnknownAction message. It is compared literally, so a new ring action or another
// order in the list has to be entered here as well.
const char* Known =
    "; known: set_color_all_leds, set_color_one_led, set_intensity, start_fading, stop_fading, "
    "start_pulse, stop_pulse, set_rotation, start_rotating, stop_rotating";
const std::string Colour = "nubix/A1/action/led_ring/set_color_all_leds";
// Contains the id A1, so it has to agree with the id in Config().
const char* WrongTopic = "unexpected topic; expected nubix/A1/action/{component}/{action} or "
                         "nubix/A1/get/{component}/{variable}";

// Zero bytes need the std::string constructors with a length: Binary passes 4 for the bytes ff,
// 01, '/' and '2'. Messages show unprintable bytes as \x escapes. A number too big to read counts
// as malformed and does not wrap round, while -1 is a readable integer and fails at the ring's
// range check instead. ShortTopic has one level too few and ExtraLevel one too many, and both get
// the same message as a wrong verb.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeviceRejects,
    testing::Values(
        Rejected{"TwoChannels", Colour, "255/0",
                 "malformed payload \"255/0\": expected red/green/blue as decimal integers"},
        Rejected{"TrailingSlash", Colour, "255/0/0/",
                 "malformed payload \"255/0/0/\": expected red/green/blue as decimal integers"},
        Rejected{"Spaces", Colour, " 255/0/0",
                 "malformed payload \" 255/0/0\": expected red/green/blue as decimal integers"},
        Rejected{"Letters", Colour, "255/0/x",
                 "malformed payload \"255/0/x\": expected red/green/blue as decimal integers"},
        Rejected{"Empty", Colour, "", "malformed payload \"\": expected red/green/blue as decimal integers"},
        Rejected{"NoPayloadByte", Colour, std::string(1, '\0'),
                 "malformed payload \"\\x00\": expected red/green/blue as decimal integers"},
        Rejected{"Binary", Colour, std::string("\xff\x01/2", 4),
                 "malformed payload \"\\xff\\x01/2\": expected red/green/blue as decimal integers"},
        Rejected{"Overflow", Colour, "99999999999/0/0",
                 "malformed payload \"99999999999/0/0\": expected red/green/blue as decimal integers"},
        Rejected{"LedOutsideRing", "nubix/A1/action/led_ring/set_color_one_led", "24/1/1/1",
                 "LED index 24 is outside the ring (0 to 23)"},
        Rejected{"NegativeLed", "nubix/A1/action/led_ring/set_color_one_led", "-1/1/1/1",
                 "LED index -1 is outside the ring (0 to 23)"},
        Rejected{"UnknownAction", "nubix/A1/action/led_ring/explode", "0",
                 std::string("unknown action \"explode\" for led_ring") + Known},
        Rejected{"MissingComponent", "nubix/A1/action/tone_player/tone", "500/100",
                 "no component \"tone_player\" on this device; it has: led_ring, rfid_reader, imu"},
        Rejected{"UnknownVariable", "nubix/A1/get/imu/mood", std::string(1, '\0'),
                 "unknown variable \"mood\" for imu; known: sensitivity"},
        Rejected{"ShortTopic", "nubix/A1/action/led_ring", "0", WrongTopic},
        Rejected{"ExtraLevel", "nubix/A1/action/led_ring/set_intensity/x", "5", WrongTopic},
        Rejected{"OtherVerb", "nubix/A1/set/led_ring/intensity", "5", WrongTopic},
        Rejected{"UnknownBroadcast", "nubix/all_devices/dance", "0",
                 "unknown broadcast topic; expected nubix/all_devices/are_you_connected or "
                 "nubix/all_devices/reset_all_components[/kestro_quit]"}),
    [](const testing::TestParamInfo<Rejected>& p) { return std::string(p.param.name); });

TEST(DeviceMessages, AcceptedActionIsRecordedAndReported) {
    EventRecorder events;
    // The clock stands at 4.0 until it is advanced, so the time in the history can be compared
    // exactly.
    ManualClock clock(4.0);
    SimulatedDevice device(Config(), BrokerAddress{}, events, clock);
    device.HandleMessage("nubix/A1/action/imu/set_sensitivity", "1536");

    auto actions = events.Of("action");
    ASSERT_EQ(actions.size(), 1u);
    // Comparing the dumped text fixes the order of the keys as well as their values.
    EXPECT_EQ(actions[0].dump(),
              R"({"event":"action","device":"A1","component":"imu","action":"set_sensitivity",)"
              R"("payload":"1536"})");
    auto history = device.History("imu");
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].action, "set_sensitivity");
    EXPECT_EQ(history[0].payload, "1536");
    EXPECT_DOUBLE_EQ(history[0].time, 4.0);
    // The payload arrives as text, but the snapshot holds the threshold as a number.
    EXPECT_EQ(device.Snapshot()["components"][2]["threshold"], 1536);
}

TEST(DeviceMessages, BothResetTopicsResetEveryComponent) {
    for (const char* topic :
         {"nubix/all_devices/reset_all_components", "nubix/all_devices/reset_all_components/kestro_quit"}) {
        // A new device for each topic; with a shared one, the second round could pass on what the
        // first reset had done.
        EventRecorder events;
        ManualClock clock;
        SimulatedDevice device(Config(), BrokerAddress{}, events, clock);
        // Each component is first moved away from the values checked below, so a device that
        // ignored the reset would fail.
        device.HandleMessage("nubix/A1/action/led_ring/start_pulse", "255/0/0/0/100/1000");
        device.HandleMessage("nubix/A1/action/rfid_reader/enable_rfid", "0");
        device.HandleMessage("nubix/A1/action/imu/set_sensitivity", "9");

        device.HandleMessage(topic, "mqtt_broker");

        // One event for the whole device, not one for each component.
        ASSERT_EQ(events.Of("reset").size(), 1u) << topic;
        auto state = device.Snapshot()["components"];
        EXPECT_EQ(state[0]["animation"], "none") << topic;
        EXPECT_EQ(state[0]["display"][0], "#000000") << topic;
        EXPECT_EQ(state[1]["enabled"], false) << topic;
        EXPECT_EQ(state[2]["threshold"], 52) << topic;
    }
}

// Payloads over the limit are refused before they are echoed or parsed, and repeated refusals
// within a period are folded into one report. The clock moves only where the test advances it, so
// the folding does not depend on how fast the test runs.
TEST(DeviceMessages, OversizedPayloadsAreRefusedUncopiedWithOneFoldedError) {
    EventRecorder events;
    ManualClock clock;
    SimulatedDevice device(Config(), BrokerAddress{}, events, clock);
    const std::string topic = "nubix/A1/action/led_ring/set_color_all_leds";
    std::string big = "1/2/3";
    // Starts at 5 bytes and grows by 2, so its length stays odd. With the limit of 65536 it ends
    // at 65537, one byte too long.
    while (big.size() <= SimulatedDevice::MaxPayloadBytes) {
        big += "/0";
    }
    // Three refusals at the same moment: the first is reported, the other two are just counted.
    for (int i = 0; i < 3; ++i) {
        device.HandleMessage(topic, big);
    }
    EXPECT_TRUE(events.Of("message").empty()); // not echoed
    auto errors = events.Of("error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].value("error", ""), "payload of " + std::to_string(big.size()) +
                                                " bytes refused; messages to a device are at most 65536 bytes");
    // The report carries the first 32 bytes of the payload, not all of it.
    EXPECT_EQ(errors[0].value("payload", ""), big.substr(0, 32));
    // No colour was ever accepted on this device, so there is no last payload at all.
    EXPECT_EQ(device.LastPayload("led_ring", "set_color_all_leds"), std::nullopt);

    // Moving ahead by exactly the period is enough for the next refusal to be reported, and that
    // report also gives the two that were held back.
    clock.Advance(SimulatedDevice::RefusalReportSeconds);
    device.HandleMessage(topic, big);
    errors = events.Of("error");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[1].value("error", "").find("(2 more refused since the last report)"), std::string::npos);

    // At the limit it is read, and refused only for what it says.
    std::string atLimit = big.substr(0, SimulatedDevice::MaxPayloadBytes);
    // Cut to exactly 65536 bytes, the text passes the size check and fails because it has far more
    // than three fields. This error is reported although the clock has not moved, so malformed
    // payloads are not folded with the oversized ones.
    device.HandleMessage(topic, atLimit);
    ASSERT_EQ(events.Of("error").size(), 3u);
    EXPECT_EQ(events.Of("error")[2].value("error", "").rfind("malformed payload", 0), 0u);
    // The payload at the limit is the only one that was echoed.
    EXPECT_EQ(events.Of("message").size(), 1u);
}

} // namespace
} // namespace NubixSim
