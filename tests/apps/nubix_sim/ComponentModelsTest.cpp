// The RFID reader, tap sensor and tone player models, and how their state is drawn.
#include "LedRingModel.h"
#include "RfidReaderModel.h"
#include "TapSensorModel.h"
#include "TerminalView.h"
#include "TonePlayerModel.h"

#include <gtest/gtest.h>

namespace NubixSim {
namespace {

TEST(RfidReaderModel, TracksTagsWhileEnabled) {
    RfidReaderModel reader;
    // A non-empty return is a refusal: the reader starts disabled and takes no tag before
    // enable_rfid.
    EXPECT_NE(reader.Enter("04:A3:5F"), "");
    ASSERT_EQ(reader.Apply("enable_rfid", "0", 0), "");
    EXPECT_EQ(reader.Enter("04:A3:5F"), "");
    // Entering a tag twice is accepted, and the single leave below still removes it altogether.
    EXPECT_EQ(reader.Enter("04:A3:5F"), "");
    EXPECT_EQ(reader.Enter("0A:1B"), "");
    EXPECT_EQ(reader.Leave("04:A3:5F"), "");
    EXPECT_EQ(reader.Tags(), std::vector<std::string>{"0A:1B"});
    EXPECT_EQ(reader.LastReadId(), "0A:1B"); // a leave does not change it
    ASSERT_EQ(reader.Apply("disable_rfid", "0", 0), "");
    // Disabling blocks leaving as well as entering, even for a tag that was present.
    EXPECT_NE(reader.Leave("0A:1B"), "");
}

TEST(TonePlayerModel, NoToneEndsTheToneEarly) {
    TonePlayerModel player;
    ASSERT_EQ(player.Apply("tone", "440/1000", 0), "");
    // Asked before no_tone arrives at the same instant, which proves that the silence at 0.6 is
    // its doing.
    EXPECT_TRUE(player.PlayingAt(0.5).has_value());
    ASSERT_EQ(player.Apply("no_tone", "0", 0.5), "");
    EXPECT_FALSE(player.PlayingAt(0.6).has_value());
    // A tone cut short still stays in the history.
    EXPECT_EQ(player.Recent().back().frequency, 440);
}

TEST(TapSensorModel, ResetRestoresTheDefaultThreshold) {
    TapSensorModel imu;
    // Moves the threshold away from its default first; otherwise a Reset that did nothing would
    // pass.
    ASSERT_EQ(imu.Apply("set_sensitivity", "2047", 0), "");
    EXPECT_EQ(imu.Threshold(), 2047);
    imu.Reset(1);
    EXPECT_EQ(imu.Threshold(), 52);
}

TEST(TerminalView, PlainTextShowsLinkAndLedRuns) {
    // Four LEDs, of which indexes 1 and 2 (counted from 0) turn red. Equal neighbours are drawn as
    // one run, hence one black, two red, one black.
    LedRingModel ring(4);
    ASSERT_EQ(ring.Apply("set_intensity", "100", 0), "");
    ASSERT_EQ(ring.Apply("set_color_one_led", "1/255/0/0", 0), "");
    ASSERT_EQ(ring.Apply("set_color_one_led", "2/255/0/0", 0), "");
    TapSensorModel imu;
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    devices.push_back({{"id", "A1"},
                       {"type", "pocket"},
                       {"name", ""},
                       {"link", "online"},
                       {"components", {ring.State(0), imu.State(0)}}});

    // The empty name is drawn as "-", so the column never disappears.
    std::string text = TerminalView::Render(devices, false);
    EXPECT_EQ(text, "A1  type pocket  name -  [online]\n"
                    "  led_ring     1x#000000 2x#ff0000 1x#000000  intensity 100\n"
                    "  imu          threshold 52  taps 0\n");
}

} // namespace
} // namespace NubixSim
