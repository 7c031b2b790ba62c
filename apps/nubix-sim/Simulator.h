#pragma once

#include "BrokerSettings.h"
#include "Clock.h"
#include "CommandParser.h"
#include "DeviceFile.h"
#include "EventSink.h"
#include "NetworkLoop.h"
#include "SimulatedDevice.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace NubixSim {

// The simulated devices of one device file, and the commands that drive them.
class Simulator {
public:
    Simulator(const std::vector<DeviceConfig>& configs, const BrokerSettings& broker, EventSink& sink,
              const Clock& clock = Clock::Steady());
    ~Simulator();

    void Start();
    bool WaitAllOnline(std::chrono::milliseconds timeout);
    // Runs one command; returns an error text, empty on success. `show` emits a "snapshot" event;
    // `quit` sets QuitRequested.
    std::string Execute(const Command& command);
    bool QuitRequested() const { return _quit; }
    // Disconnects every device cleanly (each first publishes its own "disconnected" message).
    void Stop();

    SimulatedDevice* Find(const std::string& id) const;
    const std::vector<std::unique_ptr<SimulatedDevice>>& Devices() const { return _devices; }
    nlohmann::ordered_json Snapshot() const; // array of SimulatedDevice::Snapshot

private:
    EventSink& _sink;
    NetworkLoop _loop; // every device's connection; outlives them
    std::vector<std::unique_ptr<SimulatedDevice>> _devices;
    std::atomic<bool> _quit{false};
};

} // namespace NubixSim
