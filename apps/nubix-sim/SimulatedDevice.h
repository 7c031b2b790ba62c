#pragma once

#include "BrokerAddress.h"
#include "Clock.h"
#include "Component.h"
#include "DeviceFile.h"
#include "EventSink.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <shared_mutex>
#include <thread>
#include <utility>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace NubixSim {

enum class LinkState { Offline, Connecting, Online, Dropped, Stopped };
const char* ToString(LinkState state);

// One simulated physical device: its own MQTT connection (with the will "nubix/disconnected/{id}"),
// the device side of the topic protocol and its components. Network callbacks run on the device's own
// thread; every public method may be called from any thread.
class SimulatedDevice {
public:
    // The shortest the client library accepts; a broker that loses a device without seeing EOF
    // notices within 1.5 times this.
    static constexpr int KeepAliveSeconds = 5;

    SimulatedDevice(DeviceConfig config, BrokerAddress broker, EventSink& sink,
                    const Clock& clock = Clock::Steady());
    ~SimulatedDevice();
    SimulatedDevice(const SimulatedDevice&) = delete;
    SimulatedDevice& operator=(const SimulatedDevice&) = delete;

    const DeviceConfig& Config() const { return _config; }
    // The MQTT client id it connects with: unique per process and device id.
    std::string ClientId() const;
    const std::string& Id() const { return _config.id; }
    LinkState State() const { return _state.load(); }

    // Connects in the background and keeps retrying until it gets through (and after losing the broker).
    void Start();
    bool WaitOnline(std::chrono::milliseconds timeout);
    // Loses the connection without a clean disconnect, so the broker publishes the will at once.
    // Each returns an error text, empty on success.
    std::string Drop();
    // Connects again after a drop; announces itself once connected.
    std::string Rejoin();
    // Publishes "nubix/disconnected/{id}" itself, then disconnects cleanly.
    void Stop();

    std::string Ping();
    std::string Tap();
    std::string RfidEnter(const std::string& tag);
    std::string RfidLeave(const std::string& tag);

    // Handles one incoming message as if the broker had delivered it (the network thread's entry point).
    void HandleMessage(const std::string& topic, std::string_view payload);

    bool HasComponent(const std::string& type) const;
    std::optional<std::string> LastPayload(const std::string& component, const std::string& action) const;
    std::vector<ActionRecord> History(const std::string& component) const;
    // {"id", "type", "name", "link", "components": [Component::State ...]}
    nlohmann::ordered_json Snapshot() const;

    // The announcement topic: nubix/connected/{id}/{type}/{name}, trailing empty levels left out.
    std::string AnnounceTopic() const;

private:
    // The reader's enter or leave event, published when the reader takes it.
    std::string RfidEvent(const std::string& tag, bool entering);
    enum class Mode { Run, Drop, Close };
    using Outbox = std::vector<std::pair<std::string, std::string>>;

    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnPublish(mosquitto* client, void* self, int mid);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);

    void StartLocked();
    void Run();
    void Goodbye();
    void Join();
    mosquitto* TakeClient();
    void SetState(LinkState state);
    bool SleepWhileRunning(std::chrono::milliseconds duration);
    std::string Publish(const std::string& topic, std::string_view payload, int qos = 0, int* mid = nullptr);
    std::string NotConnected() const;
    void Fail(const std::string& topic, std::string_view payload, const std::string& error);
    Component* Find(const std::string& type) const;
    template <class T> T* FindModel(const std::string& type) const;
    // Under _modelMutex: what a message does to the model, and what the device sends back.
    Outbox Apply(const std::string& topic, std::string_view payload);

    DeviceConfig _config;
    BrokerAddress _broker;
    EventSink& _sink;
    const Clock& _clock;
    std::vector<std::unique_ptr<Component>> _components;

    // Lock order: _controlMutex, then _modelMutex, then _clientMutex, then the client library's own,
    // then _linkMutex. The library calls back with its locks held, so nothing is held across a call into
    // it but _controlMutex and _clientMutex, and the callbacks take only _modelMutex and _linkMutex.
    std::mutex _controlMutex;       // Start, Drop, Rejoin and Stop, one at a time
    mutable std::mutex _modelMutex; // the components
    std::shared_mutex _clientMutex; // _mosq: shared while publishing, exclusive to replace it
    std::mutex _linkMutex;          // _mode, _state and _acked, with _linkChanged
    std::condition_variable _linkChanged;
    mosquitto* _mosq = nullptr;
    std::thread _thread;
    std::atomic<Mode> _mode{Mode::Run};
    std::atomic<LinkState> _state{LinkState::Offline};
    std::vector<int> _acked;
};

} // namespace NubixSim
