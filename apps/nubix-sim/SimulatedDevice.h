#pragma once

#include "BrokerSettings.h"
#include "Clock.h"
#include "Component.h"
#include "DeviceConnection.h"
#include "DeviceFile.h"
#include "EventSink.h"
#include "NetworkLoop.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace NubixSim {

// One simulated physical device: its own MQTT connection (with the will "{root}/disconnected/{id}", the
// root being the settings' topicRoot, "nubix" by default), the device side of the topic protocol and its
// components. Network callbacks run on the network loop's thread (the one given, else the device's
// own); every public method may be called from any thread.
class SimulatedDevice : private DeviceConnection::Listener {
public:
    static constexpr int KeepAliveSeconds = DeviceConnection::KeepAliveSeconds;
    // Incoming payloads above this are refused before anything copies them (the protocol's are a few
    // bytes): one error event, then the refusals of the next second folded into the one after it.
    static constexpr std::size_t MaxPayloadBytes = 64 * 1024;
    static constexpr double RefusalReportSeconds = 1.0; // on the device clock

    // `loop` serves the connection and must outlive the device; without one the device runs its own.
    SimulatedDevice(DeviceConfig config, BrokerSettings broker, EventSink& sink,
                    const Clock& clock = Clock::Steady(), NetworkLoop* loop = nullptr);
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const DeviceConfig& Config() const { return _config; }
    // The MQTT client id it connects with: unique per process, topic root and device id.
    std::string ClientId() const;
    const std::string& Id() const { return _config.id; }
    LinkState State() const { return _connection.State(); }

    // Connects in the background and keeps retrying until it gets through (and after losing the broker).
    void Start();
    bool WaitOnline(std::chrono::milliseconds timeout);
    // Loses the connection without a clean disconnect, so the broker publishes the will at once.
    // Each returns an error text, empty on success.
    std::string Drop();
    // Connects again after a drop; announces itself once connected.
    std::string Rejoin();
    // Publishes "{root}/disconnected/{id}" itself, then disconnects cleanly. BeginStop and WaitStopped
    // split it, so that many devices say goodbye at once.
    void Stop();
    void BeginStop();
    void WaitStopped();

    std::string Ping();
    std::string Tap();
    std::string RfidEnter(const std::string& tag);
    std::string RfidLeave(const std::string& tag);

    // Handles one incoming message as if the broker had delivered it (the network thread's entry point).
    // The payload is only viewed: an oversized one is refused without a copy.
    void HandleMessage(const std::string& topic, std::string_view payload);

    bool HasComponent(const std::string& type) const;
    std::optional<std::string> LastPayload(const std::string& component, const std::string& action) const;
    std::vector<ActionRecord> History(const std::string& component) const;
    // {"id", "type", "name", "link", "components": [Component::State ...]}
    nlohmann::ordered_json Snapshot() const;

    // The announcement topic: {root}/connected/{id}/{type}/{name}, trailing empty levels left out.
    std::string AnnounceTopic() const;

private:
    using Outbox = std::vector<std::pair<std::string, std::string>>;

    void Connected() override;
    void Received(const std::string& topic, std::string_view payload) override;

    // The reader's enter or leave event, published when the reader takes it.
    std::string RfidEvent(const std::string& tag, bool entering);
    std::string Publish(const std::string& topic, std::string_view payload);
    std::string Topic(const std::string& rest) const; // "{root}/{rest}"
    std::string NotConnected() const { return _connection.NotConnected(); }
    void Fail(const std::string& topic, std::string_view payload, const std::string& error);
    void RefuseOversized(const std::string& topic, std::string_view payload);
    Component* Find(const std::string& type) const;
    template <class T> T* FindModel(const std::string& type) const;
    // Under _modelMutex: what a message does to the model, and what the device sends back.
    Outbox Apply(const std::string& topic, std::string_view payload);
    // A message to all devices (`under` is the topic below the root): announce again, or reset.
    Outbox Broadcast(const std::string& topic, const std::string& under, std::string_view payload,
                     double now);

    DeviceConfig _config;
    BrokerSettings _broker;
    EventSink& _sink;
    const Clock& _clock;
    std::vector<std::unique_ptr<Component>> _components;

    // Lock order: _controlMutex, then _modelMutex. Nothing that waits for the network loop (Publish
    // from another thread, Start, Drop, Stop) runs with _modelMutex held: the loop takes it to apply
    // a message.
    std::mutex _controlMutex;       // Start, Drop, Rejoin and Stop, one at a time
    mutable std::mutex _modelMutex; // the components and the refusal count
    std::size_t _refusedSinceReport = 0;
    std::optional<double> _lastRefusalReport;
    std::unique_ptr<NetworkLoop> _ownLoop;
    DeviceConnection _connection;
};

} // namespace NubixSim
