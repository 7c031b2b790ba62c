/*
 * Feeds protocol topics straight into the panel's record and checks the text it keeps: first which
 * device a topic is filed under and how its line reads, then how many lines one device holds. Time
 * is set by hand through `now`, so the expected lines are fixed.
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
        const char* shown;  // the line after the time
    };
    // An outgoing topic names its device in the second level, an incoming one in the third, after
    // the kind of message. Of nubix/connected/SIM-1/tone/Beta only "connected" is shown. An empty
    // device, a foreign root and the all_devices question leave no entry.
    const Case cases[] = {
        {"nubix/POCKET-SW/action/led_ring/start_pulse", true, "POCKET-SW",
         "-> action/led_ring/start_pulse p"},
        {"nubix/POCKET-SW/get/rfid_reader/last_id", true, "POCKET-SW", "-> get/rfid_reader/last_id p"},
        {"nubix/connected/SIM-1/tone/Beta", false, "SIM-1", "<- connected p"},
        {"nubix/disconnected/SIM-1", false, "SIM-1", "<- disconnected p"},
        {"nubix/device_message/SIM-2/event/imu/tap", false, "SIM-2", "<- event/imu/tap p"},
        {"nubix/device_message/SIM-2/ping_ack", false, "SIM-2", "<- ping_ack p"},
        {"nubix/all_devices/are_you_connected", true, nullptr, nullptr},
        {"nubix/connected//tone/Beta", false, nullptr, nullptr},
        {"other/SIM-1/action/x", true, nullptr, nullptr},
        {"nubix/", true, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        // A fresh record for each case, so that begin() below can only be this topic's device.
        Lumora::DevicesPanel::Record record;
        record.now = 1.5;
        record.Add(c.topic, "p", c.outgoing);
        if (!c.device) {
            EXPECT_TRUE(record.messages.empty()) << c.topic;
            continue;
        }
        ASSERT_EQ(record.messages.size(), 1u) << c.topic;
        const auto& [device, lines] = *record.messages.begin();
        EXPECT_EQ(device, c.device) << c.topic;
        ASSERT_EQ(lines.size(), 1u);
        // The time takes seven characters with two decimals, so 1.5 becomes "   1.50".
        EXPECT_EQ(lines.front(), std::string("   1.50 ") + c.shown) << c.topic;
    }
}

TEST(DevicesPanelRecord, KeepsTheLastMessagesOfEachDevice) {
    Lumora::DevicesPanel::Record record;
    for (int i = 0; i < 20; ++i) {
        record.now = i;
        record.Add("nubix/A/action/led_ring/set_intensity", std::to_string(i), true);
    }
    record.Add("nubix/B/action/led_ring/set_intensity", "x", true);
    // Messages 0 to 19 went in and 8 to 19 remain, which makes the limit 12; the oldest are
    // dropped first.
    ASSERT_EQ(record.messages["A"].size(), Lumora::DevicesPanel::MessagesPerDevice);
    EXPECT_NE(record.messages["A"].front().find("set_intensity 8"), std::string::npos) << "the oldest kept";
    EXPECT_NE(record.messages["A"].back().find("set_intensity 19"), std::string::npos);
    // B's message came when A was already full and is kept beside A's: the limit counts per
    // device.
    EXPECT_EQ(record.messages["B"].size(), 1u);
}

} // namespace
