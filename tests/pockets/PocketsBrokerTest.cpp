#include "PocketsFixture.h"

#include "DeviceFile.h"
#include "EventRecorder.h"
#include "Simulator.h"
#include "support/MosquittoBroker.h"

#include <chrono>
#include <functional>
#include <thread>

using namespace PocketsTest;
using Lumora::PocketEnum;
using ::testing::ElementsAreArray;

namespace {

// The real pockets scene, its settings pointed at a private broker, and the six simulated pockets on it.
class PocketsBrokerTest : public Testing::RuntimeFixture {
protected:
    PocketsBrokerTest()
        : simulator(NubixSim::DeviceFile::Load(
                        (Engine::AssetDatabase::DefaultRoot() / "devices/pockets.json").string()),
                    NubixSim::BrokerAddress{"127.0.0.1", broker.Port()}, events) {
        Lumora::RegisterPocketTypes();
        runtime.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
            if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset)) {
                settings->host = "127.0.0.1";
                settings->port = broker.Port();
            }
        });
        simulator.Start();
    }
    ~PocketsBrokerTest() override {
        runtime.CloseScene();
        simulator.Stop();
    }

    // Frames of 0.02 s, each followed by a short real pause for the broker traffic, until `done` holds.
    bool PumpUntil(const std::function<bool()>& done,
                   std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < deadline) {
            Frame(0.02);
            if (done())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }

    // The action messages the simulated device received, as "<topic> <payload>".
    std::vector<std::string> Actions(const std::string& id) {
        std::vector<std::string> out;
        const std::string prefix = "nubix/" + id + "/action/";
        for (const auto& event : events.Of("message", id)) {
            const std::string topic = event["topic"];
            if (topic.rfind(prefix, 0) == 0)
                out.push_back(topic + " " + event["payload"].get<std::string>());
        }
        return out;
    }

    Testing::MosquittoBroker broker;
    NubixSim::EventRecorder events;
    NubixSim::Simulator simulator;
};

} // namespace

TEST_F(PocketsBrokerTest, AStripedBallInSouthWestReachesItsPhysicalPocketAsTheseCommands) {
    ASSERT_TRUE(simulator.WaitAllOnline(std::chrono::seconds(5)));
    Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pockets.json");
    Frame();
    auto* controller = scene().FindObjectOfType<Lumora::IOTController>();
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
}
