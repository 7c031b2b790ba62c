#include "DeviceFile.h"
#include "EventRecorder.h"
#include "Simulator.h"
#include "device_link/Settings.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/Rigidbody.h"
#include "pockets/IOTController.h"
#include "pockets/PocketTypes.h"
#include "support/MosquittoBroker.h"
#include "support/RuntimeFixture.h"
#include "table_physics/TablePhysicsTypes.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

namespace {

// The pool table scene on a private broker with the six simulated pockets: a ball that really rolls into
// a corner pocket lights that pocket's device.
class PoolTableBrokerTest : public Testing::RuntimeFixture {
protected:
    PoolTableBrokerTest()
        : simulator(NubixSim::DeviceFile::Load(
                        (Engine::AssetDatabase::DefaultRoot() / "devices/pockets.json").string()),
                    NubixSim::BrokerAddress{"127.0.0.1", broker.Port()}, events) {
        Lumora::RegisterPocketTypes();
        Lumora::RegisterTablePhysicsTypes();
        Engine::PhysicsWorld::Install(runtime);
        runtime.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
            if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset)) {
                settings->host = "127.0.0.1";
                settings->port = broker.Port();
            }
        });
        simulator.Start();
    }
    ~PoolTableBrokerTest() override {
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

TEST_F(PoolTableBrokerTest, ABallRollingIntoSouthWestLightsItsPocketDevice) {
    ASSERT_TRUE(simulator.WaitAllOnline(std::chrono::seconds(5)));
    Engine::SceneLoader::LoadScene(runtime, Engine::AssetDatabase::DefaultRoot() / "scenes/pool_table.json");
    auto* controller = scene().FindObjectOfType<Lumora::IOTController>();
    ASSERT_NE(controller, nullptr);
    ASSERT_TRUE(PumpUntil([&] {
        for (const char* id : {"POCKET-SW", "POCKET-W", "POCKET-NW", "POCKET-NE", "POCKET-E", "POCKET-SE"})
            if (Actions(id).size() < 3)
                return false;
        return true;
    })) << "the six pockets link and show their connected pulse";
    events.Clear();

    Engine::Rigidbody* ball = scene().Find("Table/PoolTable/Balls/Ball11")->GetComponent<Engine::Rigidbody>();
    ball->SetPosition({-0.4f, 0.028575f, -1.0f});
    ball->SetVelocity({-1, 0, -1});
    const std::string sw = "nubix/POCKET-SW/action/led_ring/";
    ASSERT_TRUE(PumpUntil([&] {
        const auto actions = Actions("POCKET-SW");
        return std::find(actions.begin(), actions.end(), sw + "start_rotating 2000") != actions.end();
    })) << "Ball11 (striped red) shows rotating stripes on the south-west pocket";
    const auto actions = Actions("POCKET-SW");
    EXPECT_NE(std::find(actions.begin(), actions.end(), sw + "set_color_all_leds 255/0/0"), actions.end());
    EXPECT_TRUE(events.Of("error", "POCKET-SW").empty()) << "the simulator accepted every payload";
}

} // namespace
