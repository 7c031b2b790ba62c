/*
 * Runs the linked components against a simulated device through a real Mosquitto broker and checks
 * the traffic in both directions. The fixture writes a settings file with the broker's port,
 * starts the device, and removes everything again at the end. A test waits for the device to be
 * online, loads the tile scene, and pumps frames until the tile links. Because messages travel in
 * real time, results are awaited with PumpUntil or WaitFor and not expected after a fixed number
 * of frames.
 */
#include "ComponentFixture.h"

#include "device_components/IMU.h"
#include "device_components/LedRing.h"
#include "device_components/RFIDReader.h"
#include "device_components/TonePlayer.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/base/SafeText.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include "EventRecorder.h"
#include "SimulatedDevice.h"

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace ComponentTest {
namespace {

using Engine::Color;
using Nubix::Example::IMU;
using Nubix::Example::LedRing;
using Nubix::Example::RFIDReader;
using Nubix::Example::TonePlayer;
using namespace std::chrono_literals;

// A scene with a device manager on a private broker, and one simulated tile device with every component.
class LinkedDeviceBrokerTest : public ComponentFixture {
protected:
    LinkedDeviceBrokerTest() {
        // The process id and the test name make the folder unique, so tests running in parallel do
        // not overwrite each other's settings.
        root = std::filesystem::temp_directory_path() /
               ("lumora-components-" + std::to_string(::getpid()) + "-" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(root / "settings");
        // The port is known only at run time, so the settings are written here. The stream is a
        // temporary that closes at the end of the statement, so the file is complete before a
        // scene reads it.
        std::ofstream(root / "settings" / "nubix.json") << Json{
            {"type", "Nubix.Settings"},
            {"fields",
             {{"host", "127.0.0.1"}, {"port", broker.Port()}}}}.dump();
        runtime.assets().SetRoot(root);

        // The id "SIM-1" must match the deviceId in LoadTile and the topic prefix in Received,
        // otherwise the tile never links or its commands are not found.
        NubixSim::DeviceConfig config{
            "SIM-1", "tile", "T1", {{"led_ring", 24}, {"rfid_reader"}, {"imu"}, {"tone_player"}}};
        sim = std::make_unique<NubixSim::SimulatedDevice>(
            config, NubixSim::BrokerAddress{"127.0.0.1", broker.Port()}, events);
        sim->Start();
    }
    ~LinkedDeviceBrokerTest() override {
        runtime.CloseScene(); // the manager says goodbye while the broker still runs
        sim->Stop();
        std::filesystem::remove_all(root);
    }

    void LoadTile() {
        Json tile = Json::array({{{"type", "Nubix.Device"}, {"fields", {{"deviceId", "SIM-1"}}}},
                                 {{"type", "Lumora.EmptyColorRing"}, {"id", 2}},
                                 LedRingComponent(),
                                 {{"type", "Nubix.Example.RFIDReader"}},
                                 {{"type", "Nubix.Example.IMU"}},
                                 {{"type", "Nubix.Example.TonePlayer"}}});
        Json manager = Json::array(
            {{{"type", "Nubix.NubixManager"}, {"fields", {{"settings", "settings/nubix.json"}}}}});
        // The manager comes first and the tile second, which is why the device is taken from root
        // 1 below.
        auto roots = LoadScene({{"objects", Json::array({{{"name", "Manager"}, {"components", manager}},
                                                         {{"name", "Tile"}, {"components", tile}}})}});
        device = roots.at(1)->GetComponent<Nubix::Device>();
    }

    // Frames of 20 ms, with real time passing for the broker, until `done` or 10 s.
    bool PumpUntil(const std::function<bool()>& done) {
        // The deadline uses the steady clock, because the scene's own clock moves only with the
        // frames. `done` is tested first, so a condition that already holds runs no frame at all.
        auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            // Each round moves the scene by 20 ms but sleeps only 2 ms, so scene time can run up
            // to about ten times faster than real time.
            Frame(0.02);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }

    // The actions the simulated device received, as "<component>/<action> <payload>".
    std::vector<std::string> Received() const {
        std::vector<std::string> out;
        // Only topics that start with this prefix count. "nubix/SIM-1/action/imu/set_sensitivity"
        // with payload "52" becomes "imu/set_sensitivity 52", while "get" requests are left out.
        const std::string prefix = "nubix/SIM-1/action/";
        for (auto& e : events.Of("message", "SIM-1")) {
            std::string topic = e["topic"];
            if (topic.rfind(prefix, 0) == 0)
                out.push_back(topic.substr(prefix.size()) + " " + e["payload"].get<std::string>());
        }
        return out;
    }

    // Members are destroyed in reverse order, so `sim` goes before the recorder and the broker it
    // was given. The broker comes first also because the constructor needs its port.
    Testing::MosquittoBroker broker;
    NubixSim::EventRecorder events;
    std::unique_ptr<NubixSim::SimulatedDevice> sim;
    std::filesystem::path root;
    // Null until LoadTile sets it. The scene owns the device.
    Nubix::Device* device = nullptr;
};

TEST_F(LinkedDeviceBrokerTest, LinkedDeviceReceivesExactlyTheScriptedPayloads) {
    ASSERT_TRUE(sim->WaitOnline(5000ms));
    LoadTile();
    ASSERT_TRUE(PumpUntil([&] { return device->linked; })) << "the device never linked";
    auto& ring = *device->GetComponent<LedRing>();
    auto& reader = *device->GetComponent<RFIDReader>();
    auto& imu = *device->GetComponent<IMU>();
    auto& tone = *device->GetComponent<TonePlayer>();

    // Each call from here on has its line in `script` below, except the repeated colour. A change
    // to one list needs the same change in the other.
    ring.SetColor(Color(0.5f, 0.25f, 1));
    ring.SetColor(Color(0.5f, 0.25f, 1)); // unchanged: not sent
    ring.SetIntensity(0.125f);
    ring.SetColor(3, Color::green());
    ring.StartPulsing(Color::blue(), 0.2f, 1, 2);
    Frames(3);
    ring.StopRotating();
    ring.SetRotation(90);
    ring.StartRotating(2.5f);
    ring.StopRotating();
    ring.StartFading(Color::red(), 0.2f, 0.8f, 1.5f);
    reader.SetReaderEnabled(true);
    imu.SetSensitivity(0.25f);
    tone.SetVolume(0.375f);
    tone.PlayTone(500, 0.1f);
    tone.StopTone();

    // On linking, the components re-send their settings in no particular order between them.
    const std::vector<std::string> onLink = {"led_ring/set_color_all_leds 0/0/0", "led_ring/set_intensity 30",
                                             "rfid_reader/disable_rfid 0", "imu/set_sensitivity 52",
                                             "tone_player/set_volume 100"};
    // Halves are rounded to the even number: intensity 0.125 is 12.5 percent and goes out as 12,
    // while volume 0.375 is 37.5 percent and goes out as 38. Times are sent in milliseconds, so
    // 2.5 s becomes 2500.
    const std::vector<std::string> script = {
        "led_ring/set_color_all_leds 128/64/255",
        "led_ring/set_intensity 12",
        "led_ring/set_color_one_led 3/0/255/0",
        "led_ring/start_pulse 0/0/255/20/100/2000",
        "led_ring/stop_rotating 0",
        "led_ring/set_rotation 90",
        "led_ring/start_rotating 2500",
        "led_ring/stop_rotating 0",
        "led_ring/start_fading 255/0/0/20/80/1500",
        "rfid_reader/enable_rfid 0",
        "imu/set_sensitivity 1536",
        "tone_player/set_volume 38",
        "tone_player/tone 500/100",
        "tone_player/no_tone 0",
    };
    // Five commands on linking and fourteen from the script make nineteen. The wait accepts more
    // than that, and the exact count is checked only after the marker has arrived.
    const size_t total = onLink.size() + script.size();
    ASSERT_TRUE(PumpUntil([&] { return Received().size() >= total; })) << testing::PrintToString(Received());
    Frames(10);
    // A marker through the same link, connection and QoS: whatever the scene sent before it has arrived
    // once it has.
    device->SendGetMessage("led_ring", "num_leds");
    ASSERT_TRUE(events.WaitFor(
        [](const NubixSim::EventRecorder::Events& all) {
            for (const auto& e : all)
                if (e.value("event", "") == "message" &&
                    e.value("topic", "") == "nubix/SIM-1/get/led_ring/num_leds")
                    return true;
            return false;
        },
        10s));
    // The marker is a "get" and not an action, so it does not add to the count.
    auto received = Received();
    ASSERT_EQ(received.size(), total) << "nothing more arrives: " << testing::PrintToString(received);
    // The first five commands are those sent on linking, because the script's calls began only
    // after the device was linked. Their order is free apart from the colour check, while the rest
    // must match the script exactly.
    const std::vector<std::string> linked(received.begin(), received.begin() + 5);
    const std::vector<std::string> rest(received.begin() + 5, received.end());
    EXPECT_THAT(linked, ::testing::UnorderedElementsAreArray(onLink));
    EXPECT_LT(std::find(linked.begin(), linked.end(), onLink[0]),
              std::find(linked.begin(), linked.end(), onLink[1]))
        << "the ring's colour goes before its intensity";
    EXPECT_EQ(rest, script);
    EXPECT_TRUE(events.Of("error", "SIM-1").empty()) << "the device accepted every payload";
}

TEST_F(LinkedDeviceBrokerTest, EventsFromTheDeviceRaiseTheSceneHooks) {
    ASSERT_TRUE(sim->WaitOnline(5000ms));
    LoadTile();
    ASSERT_TRUE(PumpUntil([&] { return device->linked; }));
    int taps = 0;
    std::vector<std::string> tags;
    // The listeners are added before the device sends anything, so no event can be missed.
    device->GetComponent<IMU>()->OnTap.AddListener([&] { ++taps; });
    device->GetComponent<RFIDReader>()->OnEnter.AddListener([&](std::string tag) { tags.push_back(tag); });

    // The simulated device returns an error text, so an empty string means that the event was
    // sent.
    ASSERT_EQ(sim->Tap(), "");
    ASSERT_TRUE(PumpUntil([&] { return taps == 1; })) << "OnTap was not raised";

    device->GetComponent<RFIDReader>()->SetReaderEnabled(true);
    // The command to enable the reader takes time to travel. The tag is presented only once the
    // device has received it.
    ASSERT_TRUE(PumpUntil([&] { return sim->LastPayload("rfid_reader", "enable_rfid").has_value(); }));
    ASSERT_EQ(sim->RfidEnter("04:A3:5F"), "");
    ASSERT_TRUE(PumpUntil([&] { return !tags.empty(); }));
    EXPECT_THAT(tags, ::testing::ElementsAre("04:A3:5F"));
    EXPECT_EQ(device->GetComponent<RFIDReader>()->GetLastReadId(), "04:A3:5F");
    // Reading the tag must not have raised another tap.
    EXPECT_EQ(taps, 1);
}

// Anyone on the broker may publish. A client flooding it with unknown devices and hostile tag ids leaves a
// log far smaller than the flood, whose bytes cannot act on a terminal, while the scene keeps its link.
TEST_F(LinkedDeviceBrokerTest, AFloodOnTheBrokerLeavesASmallCleanLog) {
    ASSERT_TRUE(sim->WaitOnline(5000ms));
    LoadTile();
    ASSERT_TRUE(PumpUntil([&] { return device->linked; }));
    auto& reader = *device->GetComponent<RFIDReader>();
    int taps = 0;
    device->GetComponent<IMU>()->OnTap.AddListener([&] { ++taps; });
    // Drops the lines from starting and linking, so the measurements below cover the flood alone.
    log.Clear();

    Testing::MqttProbe flood(broker.Port(), "flood");
    const std::string tagTopic = "nubix/device_message/SIM-1/event/rfid_reader/rfid_enter";
    // Holds two terminal escape sequences, a byte that is not valid UTF-8 and a line break, each
    // of which has to appear in the log as plain characters.
    const std::string hostile = "\x1b[2J\x1b[31mFAKE: all pockets OK\xff\n";
    std::size_t floodBytes = 0;
    auto send = [&](const std::string& topic, const std::string& payload) {
        flood.Publish(topic, payload);
        floodBytes += topic.size() + payload.size();
    };
    // Under the link's payload limit, so it reaches the reader; one above is refused before it is copied.
    const std::string huge = hostile + std::string(60 << 10, 'B');
    // 60 << 10 is 61440 bytes, and the next payload of 1 << 20 is 1048576 bytes. Only the second
    // is over the limit.
    send(tagTopic, huge);
    send(tagTopic, std::string(1 << 20, 'C'));
    for (int i = 0; i < 2000; ++i) {
        // The broker takes no control characters in a topic, but a bidirectional override passes.
        send(fmt::format("nubix/connected/EVIL-{}/tile/evil\u202e", i), "0");
        if (i % 10 == 0)
            send(tagTopic, hostile + std::string(4096, 'A'));
    }
    // From the same client, so once the scene has the tap it has had the whole flood.
    send("nubix/device_message/SIM-1/event/imu/tapped", std::string(1, '\0'));
    ASSERT_TRUE(PumpUntil([&] { return taps == 1; })) << "the flood cut the link";
    // Flushed before the lines are read, since the checks below count and search them all.
    Engine::Log::Flush();

    std::size_t logBytes = 0;
    const auto lines = log.Messages();
    for (const auto& line : lines) {
        // The extra byte stands for the line break that ends each line.
        logBytes += line.size() + 1;
        EXPECT_TRUE(Engine::SafeText::IsUtf8(line)) << line;
        // The cast is needed where char is signed: bytes of 0x80 and above, as in the ellipsis,
        // would be negative there and pass for control characters.
        EXPECT_TRUE(std::none_of(line.begin(), line.end(), [](char c) {
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
        })) << line;
    }
    RecordProperty("logBytes", std::to_string(logBytes));
    RecordProperty("floodBytes", std::to_string(floodBytes));
    // The log must stay below a twentieth of the flood. With about 2 MB sent, that leaves it
    // roughly 100 KB.
    EXPECT_LT(logBytes * 20, floodBytes) << logBytes << " bytes of log for " << floodBytes << " of flood";
    // The prefix must stand at the very start of a line, and `part` may follow anywhere. An empty
    // part checks the prefix alone.
    auto has = [&](const std::string& prefix, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos;
        });
    };
    EXPECT_TRUE(has("\u2026 ", "similar lines in the last second: Received: nubix/"));
    EXPECT_TRUE(has("\u2026 ", "similar lines in the last second: Link not possible!"));
    EXPECT_TRUE(has("New Device detected: EVIL-0, tile, evil\\xe2\\x80\\xae", ""));
    EXPECT_TRUE(has("RFID enter: \\x1b[2J\\x1b[31mFAKE: all pockets OK\\xff\\x0aBBB",
                    fmt::format("... ({} bytes)", huge.size())));
    EXPECT_TRUE(has("Refused a message of 1048576 bytes on " + tagTopic, ""));
    // The last tag event of the loop decides the id, and the reader keeps it whole with its raw
    // bytes.
    EXPECT_EQ(reader.GetLastReadId(), hostile + std::string(4096, 'A')) << "only the log lines are cut";
    EXPECT_TRUE(device->linked);
}

} // namespace
} // namespace ComponentTest
