/*
 * Plays one device on the broker: it announces itself on connecting, applies incoming topics to
 * its component models and publishes values and events. A message enters through Received and
 * HandleMessage, Apply or Broadcast changes the models under _modelMutex, and the replies they
 * return are published once that lock is released. Tap and the RFID calls come from the other
 * side: they update a model under the same lock, then publish. Starting, dropping and stopping the
 * connection are serialised by _controlMutex instead. Failures reach the sink as events for
 * messages, and the caller as error texts for commands.
 */
#include "SimulatedDevice.h"

#include "Events.h"
#include "LedRingModel.h"
#include "Payload.h"
#include "RfidReaderModel.h"
#include "TapSensorModel.h"
#include "TonePlayerModel.h"

#include <fmt/format.h>

#include <unistd.h>

#include <stdexcept>

namespace NubixSim {
namespace {

// Keeps empty levels: "a//b" gives three, and an empty topic gives one empty level, which is why
// Apply may read levels[0] without a check.
std::vector<std::string> Split(const std::string& topic) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    while (true) {
        std::size_t end = topic.find('/', start);
        levels.push_back(topic.substr(start, end == std::string::npos ? end : end - start));
        if (end == std::string::npos) {
            return levels;
        }
        start = end + 1;
    }
}

// The type strings here have to match what each model's Type() returns, because Find looks
// components up by that. An unknown type throws, out of the device's constructor.
std::unique_ptr<Component> CreateComponent(const ComponentConfig& config) {
    if (config.type == "led_ring") {
        return std::make_unique<LedRingModel>(config.leds);
    }
    if (config.type == "rfid_reader") {
        return std::make_unique<RfidReaderModel>();
    }
    if (config.type == "imu") {
        return std::make_unique<TapSensorModel>();
    }
    if (config.type == "tone_player") {
        return std::make_unique<TonePlayerModel>();
    }
    throw std::invalid_argument("unknown component type \"" + config.type + "\"");
}

} // namespace

// The initialisers call ClientId() and Topic(), which read _config and _broker, so those two have
// to stay declared ahead of _connection. _ownLoop is declared before _connection too: the loop
// then exists when the connection is built and is destroyed after it.
SimulatedDevice::SimulatedDevice(DeviceConfig config, BrokerSettings broker, EventSink& sink, const Clock& clock,
                                 NetworkLoop* loop)
    : _config(std::move(config)), _broker(std::move(broker)), _sink(sink), _clock(clock),
      _ownLoop(loop == nullptr ? std::make_unique<NetworkLoop>() : nullptr),
      _connection(DeviceConnection::Setup{_config.id, ClientId(),
                                          Topic("disconnected/" + _config.id),
                                          {Topic(_config.id + "/#"), Topic("all_devices/#")}},
                  _broker, loop == nullptr ? *_ownLoop : *loop, *this, sink) {
    for (const auto& c : _config.components) {
        _components.push_back(CreateComponent(c));
    }
}

// Stops while the components and mutexes still exist, since the connection calls back into this
// object.
SimulatedDevice::~SimulatedDevice() {
    Stop();
}

std::string SimulatedDevice::ClientId() const {
    // Under another root the root is part of it: two tables' devices of the same id must not take each
    // other's connection.
    if (_broker.topicRoot != BrokerSettings().topicRoot) {
        return fmt::format("nubix-sim-{}-{}-{}", ::getpid(), _broker.topicRoot, _config.id);
    }
    return fmt::format("nubix-sim-{}-{}", ::getpid(), _config.id);
}

void SimulatedDevice::Start() {
    std::lock_guard control(_controlMutex);
    _connection.Start();
}

// Takes no _controlMutex, so a long wait does not hold up a Stop or Drop from another thread.
bool SimulatedDevice::WaitOnline(std::chrono::milliseconds timeout) {
    return _connection.WaitOnline(timeout);
}

std::string SimulatedDevice::Drop() {
    std::lock_guard control(_controlMutex);
    return _connection.Drop() ? std::string() : NotConnected();
}

std::string SimulatedDevice::Rejoin() {
    std::lock_guard control(_controlMutex);
    if (!_connection.Start()) {
        return fmt::format("{} is {}; drop it first", _config.id, ToString(State()));
    }
    return {};
}

void SimulatedDevice::Stop() {
    std::lock_guard control(_controlMutex);
    _connection.Stop();
}

void SimulatedDevice::BeginStop() {
    std::lock_guard control(_controlMutex);
    _connection.BeginStop();
}

void SimulatedDevice::WaitStopped() {
    std::lock_guard control(_controlMutex);
    _connection.WaitStopped();
}

void SimulatedDevice::Connected() {
    Publish(AnnounceTopic(), Payload::None);
}

void SimulatedDevice::Received(const std::string& topic, std::string_view payload) {
    HandleMessage(topic, payload);
}

std::string SimulatedDevice::Publish(const std::string& topic, std::string_view payload) {
    std::string error = _connection.Publish(topic, payload);
    if (error.empty()) {
        _sink.Emit(Events::Published(_config.id, topic, payload));
    }
    return error;
}

std::string SimulatedDevice::AnnounceTopic() const {
    std::vector<std::string> levels{_broker.topicRoot, "connected", _config.id, _config.type, _config.name};
    // Stops at the literal "connected" at the latest, so the list cannot run empty. An empty level
    // in the middle keeps its place: id "lamp1" without a type but named "Desk" gives
    // "nubix/connected/lamp1//Desk".
    while (levels.back().empty()) {
        levels.pop_back();
    }
    std::string topic;
    for (const auto& l : levels) {
        topic += (topic.empty() ? "" : "/") + l;
    }
    return topic;
}

void SimulatedDevice::Fail(const std::string& topic, std::string_view payload, const std::string& error) {
    _sink.Emit(Events::MessageError(_config.id, topic, payload, error));
}

// Callers hold _modelMutex. The first component of the type wins. The pointer stays valid for the
// device's life, as _components is filled in the constructor and not changed later.
Component* SimulatedDevice::Find(const std::string& type) const {
    for (const auto& c : _components) {
        if (c->Type() == type) {
            return c.get();
        }
    }
    return nullptr;
}

template <class T> T* SimulatedDevice::FindModel(const std::string& type) const {
    return dynamic_cast<T*>(Find(type));
}

void SimulatedDevice::RefuseOversized(const std::string& topic, std::string_view payload) {
    std::size_t folded = 0;
    {
        std::lock_guard lock(_modelMutex);
        double now = _clock.Now();
        // Refusals at 10.0, 10.2, 10.5 and 11.1 s give two events: the first at once, the last
        // with "2 more refused", as 11.1 is past the one-second window.
        if (_lastRefusalReport && now - *_lastRefusalReport < RefusalReportSeconds) {
            ++_refusedSinceReport;
            return;
        }
        folded = std::exchange(_refusedSinceReport, 0);
        _lastRefusalReport = now;
    }
    std::string error = fmt::format("payload of {} bytes refused; messages to a device are at most {} bytes",
                                    payload.size(), MaxPayloadBytes);
    if (folded > 0) {
        error += fmt::format(" ({} more refused since the last report)", folded);
    }
    // Only the start of it goes into the event.
    Fail(topic, payload.substr(0, 32), error);
}

void SimulatedDevice::HandleMessage(const std::string& topic, std::string_view payload) {
    // Exactly 65536 bytes still pass. The check comes first because the event below would
    // otherwise be built from the whole payload.
    if (payload.size() > MaxPayloadBytes) {
        RefuseOversized(topic, payload);
        return;
    }
    _sink.Emit(Events::Message(_config.id, topic, payload));
    Outbox outbox;
    {
        std::lock_guard lock(_modelMutex);
        outbox = Apply(topic, payload);
    }
    // Apply just collects its replies, so that Publish runs here with the lock free.
    for (const auto& [t, p] : outbox) {
        Publish(t, p);
    }
}

std::string SimulatedDevice::Topic(const std::string& rest) const {
    return _broker.topicRoot + "/" + rest;
}

SimulatedDevice::Outbox SimulatedDevice::Broadcast(const std::string& topic, const std::string& under,
                                                   std::string_view payload, double now) {
    // A subscription to all_devices/# also delivers the bare topic "all_devices". Its 11
    // characters are fewer than the prefix's 12, where substr would throw, so it becomes an empty
    // rest and is reported as unknown.
    const std::size_t prefix = std::string_view("all_devices/").size();
    std::string rest = under.size() > prefix ? under.substr(prefix) : std::string();
    if (rest == "are_you_connected") {
        return {{AnnounceTopic(), Payload::None}};
    }
    if (rest == "reset_all_components" || rest == "reset_all_components/kestro_quit") {
        for (auto& c : _components) {
            c->Reset(now);
        }
        _sink.Emit(Events::Reset(_config.id, topic));
    } else {
        Fail(topic, payload,
             fmt::format("unknown broadcast topic; expected {0}/all_devices/are_you_connected or "
                         "{0}/all_devices/reset_all_components[/kestro_quit]",
                         _broker.topicRoot));
    }
    return {};
}

SimulatedDevice::Outbox SimulatedDevice::Apply(const std::string& topic, std::string_view payload) {
    const std::string& root = _broker.topicRoot;
    // The levels under the root (a root may have several); none for a topic outside it.
    std::string under;
    // The slash test keeps "nubix2/lamp1" from passing as a topic under "nubix", and the length
    // test comes first so that the index lies inside the topic. A root of several levels comes off
    // as one piece.
    if (topic.size() > root.size() && topic.compare(0, root.size(), root) == 0 && topic[root.size()] == '/') {
        under = topic.substr(root.size() + 1);
    }
    auto levels = Split(under);
    double now = _clock.Now();
    if (levels[0] == "all_devices") {
        return Broadcast(topic, under, payload, now);
    }
    if (levels.size() != 4 || levels[0] != _config.id || (levels[1] != "action" && levels[1] != "get")) {
        Fail(topic, payload,
             fmt::format("unexpected topic; expected {1}/{0}/action/{{component}}/{{action}} or "
                         "{1}/{0}/get/{{component}}/{{variable}}",
                         _config.id, root));
        return {};
    }
    // "lamp1/get/imu/sensitivity" is now root, lamp1, get, imu, sensitivity. A root of several
    // levels goes in as one element, so the indices below hold for it too.
    levels.insert(levels.begin(), root); // from here on as in ROOT/ID/KIND/COMPONENT/NAME
    Component* component = Find(levels[3]);
    if (component == nullptr) {
        std::string types;
        for (const auto& c : _components) {
            types += (types.empty() ? "" : ", ") + c->Type();
        }
        Fail(topic, payload,
             fmt::format("no component \"{}\" on this device; it has: {}", levels[3],
                         types.empty() ? "none" : types));
        return {};
    }
    if (levels[2] == "action") {
        std::string error = component->Apply(levels[4], payload, now);
        if (!error.empty()) {
            Fail(topic, payload, error);
        } else {
            _sink.Emit(Events::Action(_config.id, levels[3], levels[4], payload));
        }
        return {};
    }
    std::string error;
    // No value means failure, with the reason in `error`; an empty value is a valid answer and
    // goes out as the single zero byte.
    auto value = component->Get(levels[4], now, error);
    if (!value) {
        Fail(topic, payload, error);
        return {};
    }
    return {{Topic(fmt::format("device_message/{}/value/{}/{}", _config.id, levels[3], levels[4])),
             value->empty() ? Payload::None : *value}};
}

std::string SimulatedDevice::Ping() {
    return Publish(Topic(fmt::format("device_message/{}/ping_ack", _config.id)), Payload::None);
}

std::string SimulatedDevice::Tap() {
    {
        std::lock_guard lock(_modelMutex);
        auto* imu = FindModel<TapSensorModel>("imu");
        if (imu == nullptr) {
            return fmt::format("{} has no imu component", _config.id);
        }
        // Checked before the model changes, so a tap on an offline device does not reach the imu.
        // If Publish fails afterwards, the model has already had the tap.
        if (State() != LinkState::Online) {
            return NotConnected();
        }
        imu->Tap(_clock.Now());
    }
    return Publish(Topic(fmt::format("device_message/{}/event/imu/tapped", _config.id)), Payload::None);
}

std::string SimulatedDevice::RfidEnter(const std::string& tag) {
    return RfidEvent(tag, true);
}

std::string SimulatedDevice::RfidLeave(const std::string& tag) {
    return RfidEvent(tag, false);
}

// Follows the same order as Tap: component, link, model, then Publish without the lock. A tag the
// reader refuses returns an error prefixed with the device id and is not published.
std::string SimulatedDevice::RfidEvent(const std::string& tag, bool entering) {
    {
        std::lock_guard lock(_modelMutex);
        auto* reader = FindModel<RfidReaderModel>("rfid_reader");
        if (reader == nullptr) {
            return fmt::format("{} has no rfid_reader component", _config.id);
        }
        if (State() != LinkState::Online) {
            return NotConnected();
        }
        if (std::string error = entering ? reader->Enter(tag) : reader->Leave(tag); !error.empty()) {
            return fmt::format("{}: {}", _config.id, error);
        }
    }
    return Publish(
        Topic(fmt::format("device_message/{}/event/rfid_reader/{}", _config.id, entering ? "rfid_enter" : "rfid_leave")),
        tag);
}

bool SimulatedDevice::HasComponent(const std::string& type) const {
    std::lock_guard lock(_modelMutex);
    return Find(type) != nullptr;
}

std::optional<std::string> SimulatedDevice::LastPayload(const std::string& component,
                                                        const std::string& action) const {
    std::lock_guard lock(_modelMutex);
    Component* c = Find(component);
    return c ? c->LastPayload(action) : std::nullopt;
}

// Returns a copy taken under the lock, so the caller can walk it while the network thread applies
// further actions.
std::vector<ActionRecord> SimulatedDevice::History(const std::string& component) const {
    std::lock_guard lock(_modelMutex);
    Component* c = Find(component);
    if (c == nullptr) {
        return {};
    }
    return {c->History().begin(), c->History().end()};
}

// One lock and one time for all components, so the picture shows no half-applied message and the
// models describe the same moment.
nlohmann::ordered_json SimulatedDevice::Snapshot() const {
    std::lock_guard lock(_modelMutex);
    double now = _clock.Now();
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (const auto& c : _components) {
        components.push_back(c->State(now));
    }
    return {{"id", _config.id},
            {"type", _config.type},
            {"name", _config.name},
            {"link", ToString(State())},
            {"components", components}};
}

} // namespace NubixSim
