#include "device_components/DeviceComponentTypes.h"
#include "device_components/DiceDetector.h"
#include "device_components/FollowTheRedDot.h"
#include "device_components/LedRing.h"
#include "device_link/Device.h"
#include "device_link/NubixManager.h"
#include "device_link/Settings.h"
#include "engine/audio/AudioOutput.h"
#include "engine/audio/SilentAudioOutput.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/ui/Text.h"
#include "support/MosquittoBroker.h"
#include "support/RuntimeFixture.h"

#include "DeviceFile.h"
#include "EventRecorder.h"
#include "ManualClock.h"
#include "SimulatedDevice.h"

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ComponentTest {
namespace {

using namespace std::chrono_literals;

// A shipped example scene against the simulated devices of its device file, on a private broker: the
// scene's settings are pointed at the broker as they load.
class ExampleGamesBrokerTest : public Testing::RuntimeFixture {
protected:
    ExampleGamesBrokerTest() {
        Nubix::Example::RegisterDeviceComponentTypes();
        Engine::AudioOutput::SetCurrent(audio);
        runtime.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
            if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset)) {
                settings->host = broker.Host();
                settings->port = broker.Port();
            }
        });
    }
    ~ExampleGamesBrokerTest() override {
        runtime.CloseScene();
        for (auto& [id, sim] : sims)
            sim->Stop();
        Engine::AudioOutput::SetCurrent(nullptr);
    }

    static std::string Assets() {
        const char* assets = std::getenv("LUMORA_ASSETS");
        return assets ? assets : "assets";
    }

    // Starts the simulated devices of assets/devices/<name>.json and loads assets/scenes/<name>.json.
    // The devices' models read `models` (the steady clock by default).
    void Start(const std::string& name, const NubixSim::Clock& models = NubixSim::Clock::Steady()) {
        for (auto& config : NubixSim::DeviceFile::Load(Assets() + "/devices/" + name + ".json")) {
            const std::string id = config.id;
            auto sim = std::make_unique<NubixSim::SimulatedDevice>(
                config, NubixSim::BrokerAddress{broker.Host(), broker.Port()}, events, models);
            sim->Start();
            ASSERT_TRUE(sim->WaitOnline(5000ms)) << id;
            sims.emplace(id, std::move(sim));
        }
        Engine::SceneLoader::LoadScene(runtime, Assets() + "/scenes/" + name + ".json");
        manager = scene().FindObjectOfType<Nubix::NubixManager>();
        ASSERT_NE(manager, nullptr);
    }

    // Frames of 20 ms of game time, with a little real time for the broker between them, until `done`;
    // false after 10 s of real time.
    bool PumpUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            Frame(0.02);
            std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // Waits, without frames, until the simulated device has taken `action` `count` times in all.
    bool WaitTaken(const std::string& id, const std::string& component, const std::string& action,
                   const std::string& payload, size_t count) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (Took(id, component, action, payload) < count) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }
    bool AllLinked() const { return manager->GetConnectedDevices().size() == sims.size(); }
    std::string Text(const std::string& object) {
        return scene().Find(object)->GetComponent<Engine::Text>()->text;
    }
    // How often the simulated device took `action` of `component`.
    size_t Took(const std::string& id, const std::string& component, const std::string& action,
                const std::string& payload) {
        size_t count = 0;
        for (const auto& record : sims.at(id)->History(component))
            if (record.action == action && record.payload == payload)
                ++count;
        return count;
    }

    Testing::MosquittoBroker broker;
    NubixSim::EventRecorder events;
    NubixSim::ManualClock deviceClock{100.0}; // for tests that step their devices' time by hand
    std::map<std::string, std::unique_ptr<NubixSim::SimulatedDevice>> sims;
    std::shared_ptr<Engine::SilentAudioOutput> audio =
        std::make_shared<Engine::SilentAudioOutput>([this] { return runtime.time().realtime; });
    Nubix::NubixManager* manager = nullptr;
};

TEST_F(ExampleGamesBrokerTest, DiceSceneReadsTheFacesTheSimulatorPutsOnTheReader) {
    Start("dice");
    auto& reader = *sims.at("DICE-1");
    ASSERT_TRUE(PumpUntil([&] { return reader.LastPayload("rfid_reader", "enable_rfid").has_value(); }))
        << "the linked reader was never enabled";
    auto& die = *scene().Find("DiceReader")->GetComponent<Nubix::Example::DiceDetector>();
    std::vector<int32_t> numbers;
    die.OnDiceUpdate.AddListener([&](int32_t n) { numbers.push_back(n); });

    EXPECT_EQ(reader.RfidEnter("04:D1:CE:03"), "");
    ASSERT_TRUE(PumpUntil([&] { return Text("DiceNumber") == "3"; }));
    reader.RfidEnter("04:D1:CE:05");
    reader.RfidLeave("04:D1:CE:03");
    ASSERT_TRUE(PumpUntil([&] { return Text("DiceNumber") == "5"; }));
    reader.RfidEnter("04:00:00:00"); // not a face of this die
    reader.RfidLeave("04:D1:CE:05");
    ASSERT_TRUE(PumpUntil([&] { return Text("DiceNumber").empty(); }));
    EXPECT_EQ(numbers, (std::vector<int32_t>{3, 5, -1}));

    // The reader unplugged with a face on it: the broker's will unlinks the device, which clears the die.
    reader.RfidEnter("04:D1:CE:01");
    ASSERT_TRUE(PumpUntil([&] { return die.Number() == 1; }));
    EXPECT_EQ(reader.Drop(), "");
    ASSERT_TRUE(PumpUntil([&] { return die.Number() == -1; }));
    EXPECT_EQ(Text("DiceNumber"), "");
    EXPECT_FALSE(die.ActiveTag());
}

TEST_F(ExampleGamesBrokerTest, FollowTheRedDotSceneScoresTapsFromTheSimulatorAndTimesOut) {
    Start("follow_the_red_dot");
    auto& game = *scene().Find("Game")->GetComponent<Nubix::Example::FollowTheRedDot>();
    ASSERT_TRUE(PumpUntil([&] { return AllLinked() && game.active; }));
    const std::string first = game.active->GetDeviceId();
    ASSERT_TRUE(PumpUntil([&] { return Took(first, "tone_player", "tone", "500/100") == 1; }));

    // A tap on a dark tile is heard (its IMU logs it) and changes nothing.
    const std::string dark = first == "TILE-2" ? "TILE-3" : "TILE-2";
    const size_t taps = log.Count("Tap!");
    sims.at(dark)->Tap();
    ASSERT_TRUE(PumpUntil([&] { return log.Count("Tap!") == taps + 1; }));
    EXPECT_EQ(game.scoreKeeper->Score(), 0);
    EXPECT_EQ(game.active->GetDeviceId(), first);

    // A tap on the lit tile scores; the dot moves and fades out over the scene's 2 s.
    sims.at(first)->Tap();
    ASSERT_TRUE(PumpUntil([&] { return game.scoreKeeper->Score() == 1; }));
    EXPECT_EQ(Text("Score"), "1");
    ASSERT_TRUE(game.active);
    const std::string next = game.active->GetDeviceId();
    EXPECT_NE(next, first);
    ASSERT_TRUE(PumpUntil([&] { return Took(next, "led_ring", "start_fading", "255/0/0/100/0/2000") == 1; }));

    // Nobody taps it: the game restarts on the first tile of the scene, the high score stays.
    ASSERT_TRUE(PumpUntil([&] { return game.scoreKeeper->Score() == 0; }));
    EXPECT_EQ(game.active->GetDeviceId(), "TILE-1");
    EXPECT_EQ(Text("HighScore"), "1");
    // Its beep, after the first dot's and the moved dot's where those were on it.
    const size_t beeps = 1 + (first == "TILE-1" ? 1 : 0) + (next == "TILE-1" ? 1 : 0);
    EXPECT_TRUE(PumpUntil([&] { return Took("TILE-1", "tone_player", "tone", "500/100") == beeps; }));
}

// The timeout's restart lands on the first tile while the fade it timed out is still running there, ends
// with it, or comes after it: the tile shows the dot at the game's intensity every time, as the game's
// mirror does. The devices' clock is stepped by hand, so the fade's end falls where each case puts it.
struct RestartCase {
    const char* name;
    double fadeEndAfterRestart; // seconds of the devices' clock
};

void PrintTo(const RestartCase& c, std::ostream* out) {
    *out << c.name;
}

class FollowTheRedDotRestart : public ExampleGamesBrokerTest, public ::testing::WithParamInterface<RestartCase> {};

TEST_P(FollowTheRedDotRestart, LightsTheFirstTileWhereverItsFadeEnds) {
    const RestartCase& c = GetParam();
    Start("follow_the_red_dot", deviceClock);
    auto& game = *scene().Find("Game")->GetComponent<Nubix::Example::FollowTheRedDot>();
    game.SetRandomSeed(7);
    ASSERT_TRUE(PumpUntil([&] { return AllLinked() && game.active; }));
    {
        // The game starts on whichever tile linked first; with all linked, a restart is on the first.
        Engine::Runtime::ActiveScope active(runtime);
        game.Restart();
    }
    ASSERT_EQ(game.active->GetDeviceId(), "TILE-1");

    // Tap the lit tile until the dot fades on the first tile, the one a restart lights.
    const std::string fade = "255/0/0/100/0/2000";
    int32_t score = 0;
    do {
        ASSERT_LT(score, 40) << "the dot never came back to TILE-1";
        sims.at(game.active->GetDeviceId())->Tap();
        ++score;
        ASSERT_TRUE(PumpUntil([&] { return game.scoreKeeper->Score() == score; }));
    } while (game.active->GetDeviceId() != "TILE-1");
    const size_t fades = Took("TILE-1", "led_ring", "start_fading", fade);
    ASSERT_TRUE(WaitTaken("TILE-1", "led_ring", "start_fading", fade, fades));
    const double fadeStart = runtime.time().time; // the frame that sent it; the device took it at 100 s
    const size_t lit = Took("TILE-1", "led_ring", "set_intensity", "50");

    // Frames on until the timeout; every frame that may restart sees the devices' clock at the restart.
    while (game.scoreKeeper->Score() != 0) {
        const double next = runtime.time().time + 0.02 - fadeStart;
        deviceClock.Set(100.0 + (next > 1.99 ? 2.0 - c.fadeEndAfterRestart : next));
        Frame(0.02);
        ASSERT_LT(runtime.time().time - fadeStart, 3.0) << "no timeout";
    }
    ASSERT_EQ(game.active->GetDeviceId(), "TILE-1");
    ASSERT_TRUE(WaitTaken("TILE-1", "led_ring", "set_intensity", "50", lit + 1));

    deviceClock.Set(110.0);
    const auto components = sims.at("TILE-1")->Snapshot()["components"];
    const auto ring = std::find_if(components.begin(), components.end(),
                                   [](const auto& state) { return state["type"] == "led_ring"; });
    ASSERT_NE(ring, components.end());
    EXPECT_EQ((*ring)["animation"], "none") << ring->dump();
    EXPECT_EQ((*ring)["intensity"], 50) << ring->dump();
    EXPECT_FLOAT_EQ(game.active->GetComponent<Nubix::Example::LedRing>()->intensity, 0.5f);
}

INSTANTIATE_TEST_SUITE_P(FadeEnd, FollowTheRedDotRestart,
                         ::testing::Values(RestartCase{"OneFrameAfterTheRestart", 0.02},
                                           RestartCase{"InTheRestartsFrame", 0.001},
                                           RestartCase{"OneFrameBeforeTheRestart", -0.02}),
                         [](const auto& test) { return std::string(test.param.name); });

} // namespace
} // namespace ComponentTest
