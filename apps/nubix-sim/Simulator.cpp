/*
 * Runs all devices of one device file over a single shared network loop and carries out parsed
 * commands on them. Start launches the connections in turn, WaitAllOnline then waits for them
 * against one deadline, and Stop begins all goodbyes before waiting for the first. Execute handles
 * commands without a device itself and passes the rest to the device with the given id.
 */
#include "Simulator.h"

#include "Events.h"

#include <fmt/format.h>

#include <thread>

namespace NubixSim {

Simulator::Simulator(const std::vector<DeviceConfig>& configs, const BrokerSettings& broker, EventSink& sink,
                     const Clock& clock)
    : _sink(sink) {
    for (const auto& config : configs) {
        _devices.push_back(std::make_unique<SimulatedDevice>(config, broker, sink, clock, &_loop));
    }
}

// main stops the devices before this, and each device stops once more in its own destructor, so
// stopping has to stay repeatable.
Simulator::~Simulator() {
    Stop();
}

void Simulator::Start() {
    for (auto& d : _devices) {
        d->Start();
    }
}

bool Simulator::WaitAllOnline(std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    bool all = true;
    for (auto& d : _devices) {
        // With 5 s in total, a device that takes 4 s leaves the next one 1 s; once time is up the
        // rest are asked with a wait of 0. WaitOnline stands before && so that a device is still
        // asked after another failed.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        all = d->WaitOnline(std::max(left, std::chrono::milliseconds(0))) && all;
    }
    return all;
}

void Simulator::Stop() {
    // All at once: each device waits up to a second for its goodbye to be acknowledged.
    for (auto& d : _devices) {
        d->BeginStop();
    }
    for (auto& d : _devices) {
        d->WaitStopped();
    }
}

SimulatedDevice* Simulator::Find(const std::string& id) const {
    for (const auto& d : _devices) {
        if (d->Id() == id) {
            return d.get();
        }
    }
    return nullptr;
}

nlohmann::ordered_json Simulator::Snapshot() const {
    nlohmann::ordered_json devices = nlohmann::ordered_json::array();
    for (const auto& d : _devices) {
        devices.push_back(d->Snapshot());
    }
    return devices;
}

std::string Simulator::Execute(const Command& command) {
    // These kinds need no device, so they return before the lookup, which would otherwise fail
    // them with "no device".
    switch (command.kind) {
    case CommandKind::Show:
        _sink.Emit(Events::Snapshot(Snapshot()));
        return {};
    case CommandKind::Wait:
        std::this_thread::sleep_for(CommandParser::WaitDuration(command.seconds));
        return {};
    case CommandKind::Quit:
        _quit = true;
        return {};
    case CommandKind::Help:
        return {};
    default:
        break;
    }
    SimulatedDevice* device = Find(command.device);
    if (device == nullptr) {
        std::string ids;
        for (const auto& d : _devices) {
            ids += (ids.empty() ? "" : ", ") + d->Id();
        }
        return fmt::format("no device \"{}\"; the device file has: {}", command.device, ids);
    }
    switch (command.kind) {
    case CommandKind::Drop:
        return device->Drop();
    case CommandKind::Rejoin:
        return device->Rejoin();
    case CommandKind::Ping:
        return device->Ping();
    case CommandKind::Tap:
        return device->Tap();
    case CommandKind::RfidEnter:
        return device->RfidEnter(command.tag);
    case CommandKind::RfidLeave:
        return device->RfidLeave(command.tag);
    default:
        return {};
    }
}

} // namespace NubixSim
