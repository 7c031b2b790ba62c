/*
 * Checks how the devices panel's record sorts protocol messages by device and how many it keeps.
 * The tests feed topics straight into a Record and read its message map, so no panel is drawn. A
 * replaced clock supplies the arrival times, which makes them exact to compare.
 */
#include "DevicesPanel.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Which device a protocol topic belongs to, and what the panel keeps of it.
TEST(DevicesPanelRecord, FilesEachTopicUnderItsDevice) {
    struct Case {
        const char* topic;
        bool outgoing;
        const char* device; // nullptr: kept under no device
        const char* rest;   // the topic after the device id
    };
    // The cases cover the topic shapes: outgoing ones with the device id second, and incoming ones
    // with it third. A connected topic keeps only that word and drops the tone. A broadcast, an
    // empty device id, a foreign prefix and a bare prefix are filed nowhere.
    const Case cases[] = {
        {"nubix/POCKET-SW/action/led_ring/start_pulse", true, "POCKET-SW",
         "action/led_ring/start_pulse"},
        {"nubix/POCKET-SW/get/rfid_reader/last_id", true, "POCKET-SW", "get/rfid_reader/last_id"},
        {"nubix/connected/SIM-1/tone/Beta", false, "SIM-1", "connected"},
        {"nubix/disconnected/SIM-1", false, "SIM-1", "disconnected"},
        {"nubix/device_message/SIM-2/event/imu/tap", false, "SIM-2", "event/imu/tap"},
        {"nubix/device_message/SIM-2/ping_ack", false, "SIM-2", "ping_ack"},
        {"nubix/all_devices/are_you_connected", true, nullptr, nullptr},
        {"nubix/connected//tone/Beta", false, nullptr, nullptr},
        {"other/SIM-1/action/x", true, nullptr, nullptr},
        {"nubix/", true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        Lumora::DevicesPanel::Record record;
        record.clock = [] { return 1.5; };
        record.Add(c.topic, "p", c.outgoing);
        // Leaves the round here, since the comparison with the device name below would otherwise
        // read a null pointer.
        if (!c.device) {
            EXPECT_TRUE(record.messages.empty()) << c.topic;
            continue;
        }
        // Fatal on a mismatch, because the next line dereferences begin(), which an empty map does
        // not allow.
        ASSERT_EQ(record.messages.size(), 1u) << c.topic;
        const auto& [device, lines] = *record.messages.begin();
        EXPECT_EQ(device, c.device) << c.topic;
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines.front().time, 1.5) << c.topic;
        EXPECT_EQ(lines.front().outgoing, c.outgoing) << c.topic;
        EXPECT_EQ(lines.front().topic, c.rest) << c.topic;
        EXPECT_EQ(lines.front().payload, "p") << c.topic;
    }
}

// Each message keeps the time it arrived at, however much later the panel is drawn.
TEST(DevicesPanelRecord, KeepsTheLastMessagesOfEachDeviceWithTheirArrivalTimes) {
    Lumora::DevicesPanel::Record record;
    double now = 0;
    // The clock captures `now` by reference, so each assignment to it below sets the arrival time
    // of the messages added next.
    record.clock = [&now] { return now; };
    for (int i = 0; i < 20; ++i) {
        now = i;
        record.Add("nubix/A/action/led_ring/set_intensity", std::to_string(i), true);
    }
    now = 100;
    record.Add("nubix/B/action/led_ring/set_intensity", "x", true);
    ASSERT_EQ(record.messages["A"].size(), Lumora::DevicesPanel::MessagesPerDevice);
    // Of the messages 0 to 19 the first kept is 8, so twelve remain and the oldest were dropped
    // first.
    EXPECT_EQ(record.messages["A"].front().payload, "8") << "the oldest kept";
    EXPECT_EQ(record.messages["A"].front().time, 8);
    EXPECT_EQ(record.messages["A"].back().payload, "19");
    EXPECT_EQ(record.messages["A"].back().time, 19);
    EXPECT_EQ(record.messages["B"].front().time, 100);
    EXPECT_EQ(record.messages["B"].size(), 1u);
}

} // namespace
