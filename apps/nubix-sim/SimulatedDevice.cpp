/*
 * Runs one device as an MQTT client on its own thread. Start creates the client, and Run connects
 * it and pumps the mosquitto loop; incoming messages go through HandleMessage to the component
 * models, and answers go out through Publish. _controlMutex puts Start, Drop, Rejoin and Stop in
 * sequence, _linkMutex guards the waits on _linkChanged, _clientMutex keeps _mosq alive while
 * publishing, and _modelMutex covers the components. The client may be destroyed only after the
 * thread is joined.
 */
#include "SimulatedDevice.h"

#include "Events.h"
#include "LedRingModel.h"
#include "Payload.h"
#include "RfidReaderModel.h"
#include "TapSensorModel.h"
#include "TonePlayerModel.h"

#include <fmt/format.h>
#include <mosquitto.h>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace NubixSim {
namespace {

constexpr auto RetryDelay = std::chrono::milliseconds(500);
constexpr auto GoodbyeTimeout = std::chrono::seconds(1);
// Bounds how long one loop call waits, and so how soon Run notices a changed _mode.
constexpr int LoopTimeoutMs = 50;

void InitLibraryOnce() {
    // The devices share one library initialisation, which has to come before the first
    // mosquitto_new; call_once also covers devices built on several threads.
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// Empty levels are kept, so "a//b" gives three; Apply relies on this when it counts levels.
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

const char* ToString(LinkState state) {
    switch (state) {
    case LinkState::Offline:
        return "offline";
    case LinkState::Connecting:
        return "connecting";
    case LinkState::Online:
        return "online";
    case LinkState::Dropped:
        return "dropped";
    case LinkState::Stopped:
        return "stopped";
    }
    return "?";
}

SimulatedDevice::SimulatedDevice(DeviceConfig config, BrokerAddress broker, EventSink& sink,
                                 const Clock& clock)
    : _config(std::move(config)), _broker(std::move(broker)), _sink(sink), _clock(clock) {
    InitLibraryOnce();
    for (const auto& c : _config.components) {
        _components.push_back(CreateComponent(c));
    }
}

SimulatedDevice::~SimulatedDevice() {
    // Joins the thread before the members go away; destroying a std::thread that is still joinable
    // would end the program.
    Stop();
}

void SimulatedDevice::SetState(LinkState state) {
    {
        // Writing under the lock keeps a waiter from missing the change between its check and its
        // sleep.
        std::lock_guard lock(_linkMutex);
        _state = state;
    }
    _linkChanged.notify_all();
}

std::string SimulatedDevice::NotConnected() const {
    return fmt::format("{} is not connected (it is {})", _config.id, ToString(_state));
}

void SimulatedDevice::Start() {
    std::lock_guard control(_controlMutex);
    StartLocked();
}

std::string SimulatedDevice::ClientId() const {
    // The process id keeps two simulators with the same device file apart, since a broker closes
    // the older connection when a client id is used again.
    return fmt::format("nubix-sim-{}-{}", ::getpid(), _config.id);
}

void SimulatedDevice::StartLocked() {
    // The caller holds _controlMutex. A joinable thread means the device already runs, so a second
    // Start does nothing.
    if (_thread.joinable()) {
        return;
    }
    const std::string clientId = ClientId();
    // `this` comes back to the static callbacks as `self`. The clean session makes the broker
    // forget subscriptions, so OnConnect makes them again.
    mosquitto* client = mosquitto_new(clientId.c_str(), true, this);
    if (client == nullptr) {
        throw std::runtime_error(
            fmt::format("{}: cannot create an MQTT client: {}", _config.id, std::strerror(errno)));
    }
    // Needed because Publish may be called from other threads while Run is in the loop.
    mosquitto_threaded_set(client, true);
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    // The will travels in the CONNECT packet, so it has to be set before the thread connects.
    std::string will = "nubix/disconnected/" + _config.id;
    mosquitto_will_set(client, will.c_str(), 1, Payload::None.data(), 0, false);
    mosquitto_connect_callback_set(client, &SimulatedDevice::OnConnect);
    mosquitto_disconnect_callback_set(client, &SimulatedDevice::OnDisconnect);
    mosquitto_publish_callback_set(client, &SimulatedDevice::OnPublish);
    mosquitto_message_callback_set(client, &SimulatedDevice::OnMessage);
    {
        std::unique_lock lock(_clientMutex);
        _mosq = client;
    }
    // Set before the thread starts: a Drop or Close left from the last run would end Run at once.
    _mode = Mode::Run;
    SetState(LinkState::Connecting);
    _thread = std::thread([this] { Run(); });
}

bool SimulatedDevice::WaitOnline(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_linkMutex);
    return _linkChanged.wait_for(lock, timeout, [this] { return _state == LinkState::Online; });
}

bool SimulatedDevice::SleepWhileRunning(std::chrono::milliseconds duration) {
    std::unique_lock lock(_linkMutex);
    // True means the full time passed and the device should go on; false comes as soon as _mode
    // changes. A change of the link state alone does not cut the sleep short.
    return !_linkChanged.wait_for(lock, duration, [this] { return _mode != Mode::Run; });
}

// The device's own thread. _mosq does not change while it runs: only Drop and Stop replace it, after
// joining this thread.
void SimulatedDevice::Run() {
    bool first = true;
    bool reported = false;
    while (_mode == Mode::Run) {
        int rc = first ? mosquitto_connect(_mosq, _broker.host.c_str(), _broker.port, KeepAliveSeconds)
                       : mosquitto_reconnect(_mosq);
        first = false;
        if (rc != MOSQ_ERR_SUCCESS) {
            if (!reported) {
                // Reported once per outage; the device keeps trying quietly.
                std::string why = rc == MOSQ_ERR_ERRNO ? std::strerror(errno) : mosquitto_strerror(rc);
                _sink.Emit(Events::ConnectFailed(_config.id, fmt::format("{}: {}", _broker.ToString(), why)));
                reported = true;
            }
            if (!SleepWhileRunning(RetryDelay)) {
                break;
            }
            continue;
        }
        // The socket is open, so the next failure counts as a new outage. A refusal by the broker
        // arrives later, through OnConnect, and is not held back by this flag.
        reported = false;
        while (_mode == Mode::Run) {
            if (mosquitto_loop(_mosq, LoopTimeoutMs, 1) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
        if (_mode != Mode::Run || !SleepWhileRunning(RetryDelay)) {
            break;
        }
    }
    // Goodbye runs on this thread because it pumps the loop itself, which must not happen on two
    // threads. After Drop it is skipped, so that the broker sends the will.
    if (_mode == Mode::Close) {
        Goodbye();
    }
}

// Publishes the farewell itself, because a broker discards the will after a regular DISCONNECT.
// One deadline covers both waits, so a silent broker delays the stop by about a second.
void SimulatedDevice::Goodbye() {
    if (_state != LinkState::Online) {
        return;
    }
    auto deadline = std::chrono::steady_clock::now() + GoodbyeTimeout;
    int mid = 0;
    // QoS 1: once acknowledged, everything published before it has reached the broker too.
    if (Publish("nubix/disconnected/" + _config.id, Payload::None, 1, &mid).empty()) {
        while (std::chrono::steady_clock::now() < deadline) {
            {
                std::lock_guard lock(_linkMutex);
                if (std::find(_acked.begin(), _acked.end(), mid) != _acked.end()) {
                    break;
                }
            }
            if (mosquitto_loop(_mosq, LoopTimeoutMs, 1) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
    }
    mosquitto_disconnect(_mosq);
    // The loop has to keep turning until OnDisconnect takes the state off Online, or the time is
    // up.
    while (_state == LinkState::Online && std::chrono::steady_clock::now() < deadline) {
        if (mosquitto_loop(_mosq, LoopTimeoutMs, 1) != MOSQ_ERR_SUCCESS) {
            break;
        }
    }
}

void SimulatedDevice::Join() {
    // Callers change _mode first; the notification then wakes a retry sleep that would otherwise
    // run its full time.
    _linkChanged.notify_all();
    if (_thread.joinable()) {
        _thread.join();
    }
}

mosquitto* SimulatedDevice::TakeClient() {
    // The exclusive lock waits for publishers that still use the client; later ones find null and
    // report the device as not connected. The caller then has to destroy the client.
    std::unique_lock lock(_clientMutex);
    return std::exchange(_mosq, nullptr);
}

std::string SimulatedDevice::Drop() {
    std::lock_guard control(_controlMutex);
    if (!_thread.joinable()) {
        return NotConnected();
    }
    {
        std::lock_guard lock(_linkMutex);
        _mode = Mode::Drop;
    }
    // Run uses _mosq without a lock, so it must have ended before the client is taken away.
    Join();
    mosquitto* client = TakeClient();
    // Closing the socket under the client makes the broker see EOF now, without a DISCONNECT, so it
    // publishes the will at once instead of after the keep-alive runs out.
    int fd = mosquitto_socket(client);
    // There is no socket when the device is dropped between two connection attempts.
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
    }
    mosquitto_destroy(client);
    SetState(LinkState::Dropped);
    _sink.Emit(Events::Disconnected(_config.id, "dropped"));
    return {};
}

std::string SimulatedDevice::Rejoin() {
    std::lock_guard control(_controlMutex);
    if (_thread.joinable()) {
        return fmt::format("{} is {}; drop it first", _config.id, ToString(_state));
    }
    // Builds a fresh client with the same client id as before, which announces itself again once
    // connected.
    StartLocked();
    return {};
}

void SimulatedDevice::Stop() {
    std::lock_guard control(_controlMutex);
    if (!_thread.joinable()) {
        return;
    }
    {
        std::lock_guard lock(_linkMutex);
        _mode = Mode::Close;
    }
    // Read before Join, because Goodbye normally leaves the state Offline. A device that was not
    // online stops without an event.
    bool wasOnline = _state == LinkState::Online;
    Join();
    mosquitto_destroy(TakeClient());
    SetState(LinkState::Stopped);
    if (wasOnline) {
        _sink.Emit(Events::Disconnected(_config.id, "stopped"));
    }
}

void SimulatedDevice::OnConnect(mosquitto* client, void* self, int rc) {
    auto* device = static_cast<SimulatedDevice*>(self);
    if (rc != 0) {
        device->_sink.Emit(
            Events::ConnectFailed(device->_config.id, fmt::format("{}: {}", device->_broker.ToString(),
                                                                  mosquitto_connack_string(rc))));
        return;
    }
    std::string own = "nubix/" + device->_config.id + "/#";
    // Subscribing comes before announcing, so that the device can receive what others send in
    // answer to the announcement.
    mosquitto_subscribe(client, nullptr, own.c_str(), 0);
    mosquitto_subscribe(client, nullptr, "nubix/all_devices/#", 0);
    // Publish refuses unless the state is Online, so this has to precede the announcement below.
    device->SetState(LinkState::Online);
    device->_sink.Emit(Events::Connected(device->_config.id));
    device->Publish(device->AnnounceTopic(), Payload::None);
}

void SimulatedDevice::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* device = static_cast<SimulatedDevice*>(self);
    bool wasOnline = device->_state == LinkState::Online;
    // While the mode is Run the thread will try again, hence Connecting. An rc of 0 is a
    // disconnect the client asked for, so only other codes are reported as a lost connection.
    device->SetState(device->_mode == Mode::Run ? LinkState::Connecting : LinkState::Offline);
    if (wasOnline && rc != 0 && device->_mode == Mode::Run) {
        device->_sink.Emit(Events::Disconnected(device->_config.id, "lost"));
    }
}

void SimulatedDevice::OnPublish(mosquitto*, void* self, int mid) {
    auto* device = static_cast<SimulatedDevice*>(self);
    {
        std::lock_guard lock(device->_linkMutex);
        device->_acked.push_back(mid);
        // Goodbye looks for an id it has just published, so a short tail is enough; the bound
        // keeps the list from growing over a long run.
        if (device->_acked.size() > 64) {
            device->_acked.erase(device->_acked.begin());
        }
    }
    device->_linkChanged.notify_all();
}

void SimulatedDevice::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* device = static_cast<SimulatedDevice*>(self);
    std::string_view payload;
    if (message->payloadlen > 0) {
        payload = std::string_view(static_cast<const char*>(message->payload),
                                   static_cast<std::size_t>(message->payloadlen));
    }
    // The library frees the message after the callback, so the view must not be kept beyond this
    // call.
    device->HandleMessage(message->topic, payload);
}

std::string SimulatedDevice::Publish(const std::string& topic, std::string_view payload, int qos, int* mid) {
    {
        // A shared lock lets several threads publish at once, while TakeClient waits for them to
        // finish.
        std::shared_lock lock(_clientMutex);
        if (_mosq == nullptr || _state != LinkState::Online) {
            return NotConnected();
        }
        int rc = mosquitto_publish(_mosq, mid, topic.c_str(), static_cast<int>(payload.size()),
                                   payload.data(), qos, false);
        if (rc != MOSQ_ERR_SUCCESS) {
            return fmt::format("{}: publishing {} failed: {}", _config.id, topic, mosquitto_strerror(rc));
        }
    }
    _sink.Emit(Events::Published(_config.id, topic, payload));
    return {};
}

std::string SimulatedDevice::AnnounceTopic() const {
    std::vector<std::string> levels{"nubix", "connected", _config.id, _config.type, _config.name};
    // Empty fields are cut from the end only: without type and name the topic is
    // nubix/connected/ID, while an empty type before a name stays as an empty level. The loop ends
    // at "nubix" at the latest.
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

// Callers hold _modelMutex. With two components of one type, the one configured first is found.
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

void SimulatedDevice::HandleMessage(const std::string& topic, std::string_view payload) {
    _sink.Emit(Events::Message(_config.id, topic, payload));
    Outbox outbox;
    {
        std::lock_guard lock(_modelMutex);
        outbox = Apply(topic, payload);
    }
    // Published after the model lock is released, so that a slow send does not hold up taps and
    // snapshots.
    for (const auto& [t, p] : outbox) {
        Publish(t, p);
    }
}

SimulatedDevice::Outbox SimulatedDevice::Apply(const std::string& topic, std::string_view payload) {
    auto levels = Split(topic);
    double now = _clock.Now();
    if (levels.size() >= 2 && levels[0] == "nubix" && levels[1] == "all_devices") {
        const std::string prefix = "nubix/all_devices/";
        // The # subscription also matches nubix/all_devices itself; that gives an empty rest and
        // is reported as unknown.
        std::string rest = topic.size() > prefix.size() ? topic.substr(prefix.size()) : std::string();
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
                 "unknown broadcast topic; expected nubix/all_devices/are_you_connected or "
                 "nubix/all_devices/reset_all_components[/kestro_quit]");
        }
        return {};
    }
    if (levels.size() != 5 || levels[0] != "nubix" || levels[1] != _config.id ||
        (levels[2] != "action" && levels[2] != "get")) {
        Fail(topic, payload,
             fmt::format("unexpected topic; expected nubix/{0}/action/{{component}}/{{action}} or "
                         "nubix/{0}/get/{{component}}/{{variable}}",
                         _config.id));
        return {};
    }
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
    auto value = component->Get(levels[4], now, error);
    if (!value) {
        Fail(topic, payload, error);
        return {};
    }
    // An empty value, such as last_read_id before a tag was read, goes out as the single zero
    // byte.
    return {{fmt::format("nubix/device_message/{}/value/{}/{}", _config.id, levels[3], levels[4]),
             value->empty() ? Payload::None : *value}};
}

std::string SimulatedDevice::Ping() {
    return Publish(fmt::format("nubix/device_message/{}/ping_ack", _config.id), Payload::None);
}

std::string SimulatedDevice::Tap() {
    {
        std::lock_guard lock(_modelMutex);
        auto* imu = FindModel<TapSensorModel>("imu");
        if (imu == nullptr) {
            return fmt::format("{} has no imu component", _config.id);
        }
        // Checked before the model is touched, so a tap on an offline device is not recorded.
        // Publish checks again, since the link may go down once the lock is released.
        if (_state != LinkState::Online) {
            return NotConnected();
        }
        imu->Tap(_clock.Now());
    }
    return Publish(fmt::format("nubix/device_message/{}/event/imu/tapped", _config.id), Payload::None);
}

std::string SimulatedDevice::RfidEnter(const std::string& tag) {
    return RfidEvent(tag, true);
}

std::string SimulatedDevice::RfidLeave(const std::string& tag) {
    return RfidEvent(tag, false);
}

std::string SimulatedDevice::RfidEvent(const std::string& tag, bool entering) {
    {
        std::lock_guard lock(_modelMutex);
        auto* reader = FindModel<RfidReaderModel>("rfid_reader");
        if (reader == nullptr) {
            return fmt::format("{} has no rfid_reader component", _config.id);
        }
        if (_state != LinkState::Online) {
            return NotConnected();
        }
        // A refusal by a disabled reader ends here, before anything is published. The link was
        // checked first, so an offline device keeps its tag list unchanged.
        if (std::string error = entering ? reader->Enter(tag) : reader->Leave(tag); !error.empty()) {
            return fmt::format("{}: {}", _config.id, error);
        }
    }
    return Publish(fmt::format("nubix/device_message/{}/event/rfid_reader/{}", _config.id,
                               entering ? "rfid_enter" : "rfid_leave"),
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

std::vector<ActionRecord> SimulatedDevice::History(const std::string& component) const {
    std::lock_guard lock(_modelMutex);
    Component* c = Find(component);
    if (c == nullptr) {
        return {};
    }
    // Copied under the lock, so the caller can read the records while new actions arrive.
    return {c->History().begin(), c->History().end()};
}

nlohmann::ordered_json SimulatedDevice::Snapshot() const {
    std::lock_guard lock(_modelMutex);
    // One time, taken under the lock, serves the whole list, so the component states belong to the
    // same moment.
    double now = _clock.Now();
    nlohmann::ordered_json components = nlohmann::ordered_json::array();
    for (const auto& c : _components) {
        components.push_back(c->State(now));
    }
    return {{"id", _config.id},
            {"type", _config.type},
            {"name", _config.name},
            {"link", ToString(_state)},
            {"components", components}};
}

} // namespace NubixSim
