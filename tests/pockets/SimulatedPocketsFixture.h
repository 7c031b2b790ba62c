#pragma once

#include "DeviceFile.h"
#include "EventRecorder.h"
#include "Simulator.h"
#include "device_link/Settings.h"
#include "engine/core/files/AssetDatabase.h"
#include "pockets/PocketTypes.h"
#include "support/MosquittoBroker.h"
#include "support/RuntimeFixture.h"

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace PocketsTest {

// The six simulated pockets of assets/devices/pockets.json on a private broker, and every settings asset
// the runtime loads pointed at that broker (or at `linkPort`, e.g. a proxy in front of it).
class SimulatedPocketsFixture : public Testing::RuntimeFixture {
protected:
    SimulatedPocketsFixture()
        : simulator(NubixSim::DeviceFile::Load(
                        (Engine::AssetDatabase::DefaultRoot() / "devices/pockets.json").string()),
                    NubixSim::BrokerAddress{"127.0.0.1", broker.Port()}, events) {
        Lumora::RegisterPocketTypes();
        runtime.assets().AddLoadHook([this](Engine::Asset& asset, const Engine::TypeInfo&) {
            if (auto* settings = dynamic_cast<Nubix::Settings*>(&asset)) {
                settings->host = "127.0.0.1";
                settings->port = linkPort != 0 ? linkPort : broker.Port();
            }
        });
        simulator.Start();
    }
    ~SimulatedPocketsFixture() override {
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
    // The port the game's link uses; 0: the broker's own.
    int linkPort = 0;
    NubixSim::EventRecorder events;
    NubixSim::Simulator simulator;
};

} // namespace PocketsTest
