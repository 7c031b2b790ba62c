#include "device_link/MQTTHandler.h"

#include "device_link/Device.h"
#include "device_link/MqttClient.h"
#include "device_link/MqttError.h"
#include "device_link/TcpSockets.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <MQTTAsync.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string_view>
#include <utility>

namespace Nubix {

using namespace std::chrono_literals;

namespace {

constexpr std::chrono::milliseconds SendPoll{1};
// How long a burst waits for its next message before Nagle's algorithm is switched off again.
constexpr std::chrono::microseconds BurstLinger{100};
// A burst also ends when the client, still holding publishes, has finished none for this long (it is
// descheduled, or dropped them with the connection).
constexpr std::chrono::milliseconds BurstStall{2};
// How often a wait on the client looks at the stop flags.
constexpr std::chrono::milliseconds StopCheck{20};
constexpr std::chrono::seconds ConnectTimeout{5};
// How much longer than its own time-out a connect may take before it is abandoned.
constexpr std::chrono::seconds StuckConnectMargin{2};
// After a transient publish failure the send thread waits this long before the next try.
constexpr std::chrono::milliseconds PublishRetryDelay{10};
// The announcement is retried this many times while the client's buffer is full.
constexpr int AnnounceAttempts = 200;
constexpr const char* Subscriptions[] = {"nubix/connected/#", "nubix/disconnected/#",
                                         "nubix/device_message/#"};
constexpr int SubscriptionQos = 2;
// The claim record and its marker go at QoS 0 both ways: the broker keeps one subscriber's messages in
// order within a QoS level, so the marker comes after the record.
constexpr int OwnerQos = 0;
const Payload NoPayload{0};

std::string ServerUri(const std::string& host, int port) {
    // A bare IPv6 address needs brackets in a URI.
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return "tcp://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// 64 random bits: two instances on different machines must not draw the same.
std::string NewToken() {
    std::random_device device;
    const std::uint64_t high = device();
    const std::uint64_t low = device();
    return fmt::format("{:016x}", (high << 32) ^ low);
}

std::string Seconds(std::chrono::milliseconds delay) {
    return fmt::format("{:g}", delay.count() / 1000.0);
}

// Errors that no later attempt can cure: the message itself is unacceptable to the client.
bool IsPermanent(int rc) {
    switch (rc) {
    case MQTTASYNC_BAD_UTF8_STRING:
    case MQTTASYNC_NULL_PARAMETER:
    case MQTTASYNC_TOPICNAME_TRUNCATED:
    case MQTTASYNC_BAD_STRUCTURE:
    case MQTTASYNC_BAD_QOS:
        return true;
    default:
        return false;
    }
}

bool IsValidUtf8(std::string_view text) {
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80           ? 1
                                   : (lead >> 5) == 0x6  ? 2
                                   : (lead >> 4) == 0xE  ? 3
                                   : (lead >> 3) == 0x1E ? 4
                                                         : 0;
        if (length == 0 || i + length > text.size())
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((static_cast<unsigned char>(text[i + k]) >> 6) != 0x2)
                return false;
        i += length;
    }
    return true;
}

// A topic the broker accepts in a publish; anything else makes it close the connection.
bool IsPublishableTopic(const std::string& topic) {
    return !topic.empty() && topic.size() <= 65535 &&
           topic.find_first_of(std::string_view("+#\0", 3)) == std::string::npos && IsValidUtf8(topic);
}

// The protocol reads at most six levels (root, kind, id and three below); later ones are ignored.
constexpr std::size_t MaxTopicLevels = 8;
using TopicLevels = std::array<std::string_view, MaxTopicLevels>;

// Splits at every "/" into views of `topic`; empty levels count. Returns how many levels were kept.
std::size_t SplitTopic(std::string_view topic, TopicLevels& levels) {
    std::size_t count = 0;
    while (count < MaxTopicLevels) {
        const std::size_t slash = topic.find('/');
        levels[count++] = topic.substr(0, slash);
        if (slash == std::string_view::npos)
            break;
        topic.remove_prefix(slash + 1);
    }
    return count;
}

} // namespace

MQTTHandler::MQTTHandler(std::string hostaddress, int port, int clientBufferSize)
    : _host(std::move(hostaddress)), _port(port), _clientBufferSize(clientBufferSize), _token(NewToken()) {
    ENGINE_ASSERT(clientBufferSize > 0, "the client buffer holds at least one message");
    _connectThread = std::thread([this] { ConnectThread(); });
    _sendThread = std::thread([this] { SendThread(); });
}

MQTTHandler::MQTTHandler(std::string hostaddress, int port, OfflineTag)
    : _host(std::move(hostaddress)), _port(port), _offline(true), _token(NewToken()) {}

std::unique_ptr<MQTTHandler> MQTTHandler::CreateOffline() {
    return std::unique_ptr<MQTTHandler>(new MQTTHandler("", 0, OfflineTag{}));
}

MQTTHandler::~MQTTHandler() {
    // Devices may outlive their link; they must not keep a reference to it.
    for (const auto& handle : _devices) {
        Device* device = handle.Get();
        if (device != nullptr && device->GetMQTTHandler() == this)
            device->SetMQTTHandler(nullptr);
    }
    if (!_shutdown.load() && !_aborted.load())
        Shutdown();
    _stateChanged.notify_all();
    if (_connectThread.joinable())
        _connectThread.join();
    if (_sendThread.joinable())
        _sendThread.join();
    FinishClient();
    _messageBufferIn.Close();
    _messageBufferOut.Close();
}

// ---- main thread ----

void MQTTHandler::SendMessage(std::string topic, std::optional<Payload> payload) {
    MessagePair message(std::move(topic), std::move(payload));
    if (_observer)
        _observer(message, true);
    _messageBufferOut.Push(std::move(message));
}

bool MQTTHandler::SendMessageImediate(const std::string& topic, std::optional<Payload> payload,
                                      std::chrono::milliseconds waitForDelivery) {
    ENGINE_ASSERT(waitForDelivery <= MaxDeliveryWait, "SendMessageImediate waits at most MaxDeliveryWait");
    std::shared_ptr<MqttToken> token;
    std::string error;
    const Payload& body = payload ? *payload : NoPayload;
    // Only the client's own connection counts: the quit message must also leave while the
    // subscription is still unanswered, since the clean disconnect after it sends no will.
    switch (Publish(topic, body, false, &token, &error)) {
    case PublishResult::Sent:
        break;
    case PublishResult::NotConnected:
        // The connect thread asks for announcements after every connect, so a request that cannot go
        // out now is not missed.
        if (topic == AnnounceTopic)
            Engine::Log::Info("Not connected to the broker, message not sent: {0}", topic);
        else
            Engine::Log::Warning("Not connected to the broker, message not sent: {0}", topic);
        return false;
    case PublishResult::BufferFull:
        Engine::Log::Warning("Client buffer full, message not sent: {0}", topic);
        return false;
    case PublishResult::Rejected:
    case PublishResult::Failed:
        Engine::Log::Warning("Could not publish {0}: {1}", topic, error);
        return false;
    }
    if (waitForDelivery <= 0ms)
        return true;
    try {
        if (token->WaitFor(waitForDelivery))
            return true;
        Engine::Log::Warning("Message to {0} not delivered within {1} s", topic, Seconds(waitForDelivery));
    } catch (const MqttError& e) {
        Engine::Log::Warning("Could not publish {0}: {1}", topic, e.what());
    }
    return false;
}

void MQTTHandler::Shutdown() {
    Engine::Log::Info("Shutting down MQTTHandler");
    SetStopFlag(_shutdown);
    Disconnect();
    // Wakes the send thread at once; it stops there.
    _messageBufferOut.Close();
    if (const std::size_t unsent = _messageBufferOut.Count(); unsent > 0 && !_offline) {
        Engine::Log::Warning("Shutting down with {0} queued messages unsent", unsent);
    }
}

void MQTTHandler::SetStopFlag(std::atomic<bool>& flag) {
    {
        // Set under the lock: otherwise the connect thread can test its wait condition just before the
        // store, miss the notification and wait for good (the wait while connected has no time-out).
        std::lock_guard lock(_stateMutex);
        flag = true;
    }
    _stateChanged.notify_all();
}

void MQTTHandler::Abort() {
    SetStopFlag(_aborted);
    Disconnect();
    _messageBufferOut.Close();
    if (_connectThread.joinable())
        _connectThread.join();
    if (_sendThread.joinable())
        _sendThread.join();
}

std::vector<MessagePair> MQTTHandler::TakeQueuedMessages() {
    ENGINE_ASSERT(_offline, "TakeQueuedMessages races the send thread of a connected link");
    std::vector<MessagePair> messages;
    while (auto message = _messageBufferOut.TryPop())
        messages.push_back(std::move(*message));
    return messages;
}

void MQTTHandler::Update() {
    while (auto message = _messageBufferIn.TryPop()) {
        if (message->connectionLost) {
            UnlinkAfterConnectionLoss();
        } else {
            if (_observer)
                _observer(*message, false);
            Dispatch(*message);
        }
    }
}

// The broker published the link's will (or lost the devices too): the physical devices have reset, and
// only a fresh link makes their components send their state again. Their announcements after the
// reconnect link them the normal way.
void MQTTHandler::UnlinkAfterConnectionLoss() {
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (device == nullptr || (!device->GetLinkStatus() && !device->IsLinkPending()))
            continue;
        Engine::Log::Info("Unlinking {0}: the connection to the broker was lost", device->ToString());
        device->LoseLink();
    }
}

void MQTTHandler::Dispatch(const MessagePair& message) {
    TopicLevels levels;
    const std::size_t count = SplitTopic(message.topic, levels);
    if (count < 3) {
        Engine::Log::Warning("Invalid message: " + message.topic);
        return;
    }
    if (levels[0] != "nubix")
        return;
    const std::string_view kind = levels[1];
    const std::string_view deviceId = levels[2];
    // No device can be told apart by an empty id, nor be sent to under one.
    if (deviceId.empty() && (kind == "connected" || kind == "disconnected" || kind == "device_message")) {
        Engine::Log::Warning("Invalid message: " + message.topic);
        return;
    }
    const std::span<const std::string_view> subTopic(levels.data() + 3, count - 3);
    if (kind == "device_message") {
        static const Payload NoBytes;
        if (Device* device = GetDeviceById(deviceId))
            ProcessDeviceMessage(*device, subTopic, message.payload ? *message.payload : NoBytes);
    } else if (kind == "connected") {
        // Pairing is rare: its steps keep working on owned texts.
        DeviceConnect(std::string(deviceId), std::vector<std::string>(subTopic.begin(), subTopic.end()));
    } else if (kind == "disconnected") {
        DeviceDisconnect(std::string(deviceId));
    } else {
        Engine::Log::Info("Unknown message type: {0}", kind);
    }
}

void MQTTHandler::AddDevice(Device& device) {
    device.SetMQTTHandler(this);
    auto& bucket = _devicesById[device.GetDeviceId()];
    if (device.IsUsingDeviceName()) {
        _devices.insert(_devices.begin(), Engine::Ref<Device>(device));
        bucket.insert(bucket.begin(), Engine::Ref<Device>(device));
    } else {
        _devices.emplace_back(device);
        bucket.emplace_back(device);
    }
    _indexedIds[&device] = device.GetDeviceId();
}

void MQTTHandler::DeviceIdChanged(Device& device) {
    const auto filed = _indexedIds.find(&device);
    if (filed == _indexedIds.end() || filed->second == device.GetDeviceId())
        return;
    const std::string oldId = std::exchange(filed->second, device.GetDeviceId());
    RebuildIdBucket(oldId);
    RebuildIdBucket(device.GetDeviceId());
}

void MQTTHandler::RebuildIdBucket(const std::string& deviceId) {
    std::vector<Engine::Ref<Device>> bucket;
    for (const auto& handle : _devices) {
        const Device* device = handle.Get();
        if (device != nullptr && device->GetDeviceId() == deviceId)
            bucket.push_back(handle);
    }
    if (bucket.empty())
        _devicesById.erase(deviceId);
    else
        _devicesById[deviceId] = std::move(bucket);
}

Device* MQTTHandler::GetDeviceById(std::string_view deviceId) const {
    // An empty stored id means "not configured", never a match.
    if (deviceId.empty())
        return nullptr;
    const auto bucket = _devicesById.find(deviceId);
    if (bucket == _devicesById.end())
        return nullptr;
    for (const auto& handle : bucket->second) {
        // The id is compared again: a bucket keeps a device that changed its id until it is rebuilt.
        Device* device = handle.Get();
        if (device != nullptr && device->GetDeviceId() == deviceId)
            return device;
    }
    return nullptr;
}

void MQTTHandler::DeviceConnect(const std::string& deviceId, const std::vector<std::string>& subTopic) {
    const std::string deviceType = subTopic.size() > 0 ? subTopic[0] : std::string();
    const std::string deviceName = subTopic.size() > 1 ? subTopic[1] : std::string();
    Engine::Log::Info("New Device detected: {0}, {1}, {2}", deviceId, deviceType, deviceName);

    // Physical devices answer every announcement request, so most announcements come from devices
    // that are already paired. Pairing a second scene device by name or type to the same id would
    // leave one of the two without its messages.
    for (const auto& handle : _devices) {
        Device* device = handle.Get();
        if (device != nullptr && device->GetDeviceId() == deviceId &&
            (device->GetLinkStatus() || device->IsLinkPending())) {
            Engine::Log::Info("Already linked: {0}", device->ToString());
            Engine::Log::Info("Link not possible!");
            return;
        }
    }

    // A device whose link is pending is skipped like a linked one: all devices answer a request at
    // once, and a second answer within the wait would otherwise take the same scene device again.
    const auto available = [](const Device* device) {
        return device != nullptr && !device->GetLinkStatus() && !device->IsLinkPending();
    };
    // Indexed walks: the list may not change during a pass, and each pass stops at its first link.
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (!available(device))
            continue;
        Engine::Log::Info("Found object without link!");
        if (device->GetDeviceId() == deviceId) {
            Engine::Log::Info("Id connect!");
            device->LinkDevice(deviceId);
            return;
        }
    }
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (!available(device) || !device->useDeviceName)
            continue;
        Engine::Log::Info("Device is using name! Digital: '{0}', Physical: '{1}'", device->GetDeviceName(),
                          deviceName);
        if (device->GetDeviceName() == deviceName) {
            Engine::Log::Info("Name connect!");
            device->LinkDevice(deviceId);
            return;
        }
    }
    for (std::size_t i = 0; i < _devices.size(); ++i) {
        Device* device = _devices[i].Get();
        if (!available(device) || !device->useDeviceType)
            continue;
        Engine::Log::Info("Device is using type! Digital: '{0}', Physical: '{1}'", device->GetDeviceType(),
                          deviceType);
        if (device->GetDeviceType() == deviceType) {
            Engine::Log::Info("Type connect!");
            device->LinkDevice(deviceId);
            device->SetDeviceName(deviceName);
            return;
        }
    }
    Engine::Log::Info("Link not possible!");
}

void MQTTHandler::DeviceDisconnect(const std::string& deviceId) {
    Device* device = GetDeviceById(deviceId);
    if (device != nullptr && device->GetLinkStatus())
        device->SetLinkStatus(false);
}

void MQTTHandler::ProcessDeviceMessage(Device& device, std::span<const std::string_view> subTopic,
                                       const Payload& payload) {
    if (subTopic.empty()) {
        Engine::Log::Warning("Invalid message");
        return;
    }
    const std::string_view message = subTopic[0];
    const std::span<const std::string_view> rest = subTopic.subspan(1);
    if (message == "ping_ack") {
        DevicePing(device);
    } else if (message == "event") {
        DeviceEvent(device, rest, payload);
    } else if (message == "value") {
        DeviceValue(device, rest, payload);
    } else {
        Engine::Log::Info("Unknown device message:{0}", message);
    }
}

void MQTTHandler::DevicePing(Device& device) {
    if (!device.GetLinkStatus())
        device.SetLinkStatus(true);
}

void MQTTHandler::DeviceEvent(Device& device, std::span<const std::string_view> subTopic,
                              const Payload& payload) {
    if (subTopic.size() < 2) {
        Engine::Log::Warning("Invalid message");
        return;
    }
    device.EventMessage(subTopic[0], subTopic[1], payload);
}

void MQTTHandler::DeviceValue(Device& device, std::span<const std::string_view> subTopic,
                              const Payload& payload) {
    if (subTopic.size() < 2) {
        Engine::Log::Warning("Invalid message");
        return;
    }
    device.ValueMessage(subTopic[0], subTopic[1], payload);
}

// ---- client threads ----

void MQTTHandler::HandleMQTTMessage(std::string topic, Payload payload) {
    Engine::Log::Info("Received: " + topic);
    _messageBufferIn.Push(MessagePair(std::move(topic), std::move(payload)));
}

void MQTTHandler::HandleOwnerMessage(const std::string& topic, const std::string& payload) {
    {
        std::lock_guard lock(_stateMutex);
        if (topic == OwnerTopic) {
            _ownerRecord = payload;
            if (payload == _token)
                _claimConfirmed = true;
        } else if (topic == OwnerSyncTopic && payload == _ownerMarker) {
            _ownerMarkerSeen = true;
        } else {
            return;
        }
    }
    _stateChanged.notify_all();
}

void MQTTHandler::HandleConnectionLost(const std::string& cause) {
    // Queued before the connect thread is woken: whatever the next connection delivers comes after it.
    _messageBufferIn.Push(MessagePair::ConnectionLost());
    {
        std::lock_guard lock(_stateMutex);
        _connected = false;
        _socketFd = -1;
        _lost = true;
        _lostCause = cause.empty() ? "connection closed" : cause;
    }
    _stateChanged.notify_all();
}

// ---- connect thread ----

void MQTTHandler::ConnectThread() {
    Engine::Log::Info("Starting connect thread");
    Engine::Log::Info("Creating client");
    if (CreateClient())
        KeepConnected();
    Engine::Log::Info("Exiting connect thread");
}

void MQTTHandler::KeepConnected() {
    using Clock = std::chrono::steady_clock;
    std::chrono::milliseconds delay = FirstRetryDelay;
    // This attempt follows a loss at once, without a wait (but for the pause below).
    bool afterLoss = false;
    bool pauseFirst = false;
    // Attempts in a row, each made at once after the loss of a fresh connection, that the broker
    // accepted: a broker that restarts refuses until it is back, a takeover never does.
    int acceptedAtOnce = 0;
    while (!Stopping()) {
        // Reconnecting at once would often take the id back from an instance that has just taken it,
        // before its claim is on record and shown back to it, and cost another round of wills.
        if (pauseFirst) {
            WaitRetry(ReconnectPause);
            if (Stopping())
                break;
        }
        pauseFirst = false;
        Engine::Log::Info("Connecting");
        std::string reason;
        Clock::time_point acceptedAt{};
        Attempt attempt = Connect(reason, acceptedAt);
        if (Stopping())
            break;
        if (attempt == Attempt::Busy) {
            WaitRetry(StopCheck);
            continue;
        }
        if (attempt == Attempt::Refused || attempt == Attempt::Cut) {
            afterLoss = false;
            // A cut handshake is no evidence either way: another client with the id connected meanwhile,
            // or the broker is going down (and is often back for the next attempt).
            if (attempt == Attempt::Refused)
                acceptedAtOnce = 0;
            Engine::Log::Warning("Could not connect to {0}:{1}: {2}. Retrying in {3} s", _host, _port, reason,
                                 Seconds(delay));
            WaitRetry(delay);
            delay = std::min(delay * 2, MaxRetryDelay);
            SetNextRetryDelay(delay);
            continue;
        }
        if (attempt == Attempt::Taken) {
            // This connect has just taken the id from the newer instance, if it still runs; it will take
            // it back. If it does not, it ended without a clean disconnect and left its claim behind.
            Engine::Log::Info(
                "The broker records a newer claim to the id {0}; waiting {1} s for its instance "
                "to take the connection back",
                ClientId, Seconds(YieldWait));
            if (WaitForLossFor(YieldWait)) {
                _gaveUp = true;
                Engine::Log::Error(
                    "Stopped reconnecting to {0}:{1}: the connection was taken over. Another client with the "
                    "id {2} (most likely a second instance of this system, started after this one) has "
                    "claimed the id at the broker and took the connection back within {3} s of this one's "
                    "reconnect; the broker keeps only the newest connection per client id and resets "
                    "every device each time, so the newer instance keeps the link. Close it, then restart "
                    "this one if this one should have the link",
                    _host, _port, ClientId, Seconds(YieldWait));
                break;
            }
            if (Stopping())
                break;
            Engine::Log::Info("No other instance took the connection back: claiming the id {0} again",
                              ClientId);
            Claim();
            attempt = Complete(reason);
        }
        // A broker that has forgotten the claim has restarted; one that still holds it may have been
        // taken over by a client that does not record claims.
        if (afterLoss)
            acceptedAtOnce = _lastOwner == Owner::None ? 0 : acceptedAtOnce + 1;
        std::string cause = reason;
        if (attempt == Attempt::Ready) {
            delay = FirstRetryDelay;
            cause = WaitForLoss();
            if (Stopping())
                break;
        }
        if (Clock::now() - acceptedAt >= FreshConnection)
            acceptedAtOnce = 0;
        if (acceptedAtOnce >= TakeoverLimit) {
            _gaveUp = true;
            Engine::Log::Error(
                "Stopped reconnecting to {0}:{1}: the broker closed each of the last {2} connections within "
                "{3} s of accepting it, and accepted each new attempt at once. Another client with the id "
                "{4} is most likely connected to it (a second instance of this system); the broker keeps "
                "only the newest connection per client id and resets every device each time. Close the "
                "other instance, then restart this one",
                _host, _port, acceptedAtOnce, Seconds(FreshConnection), ClientId);
            break;
        }
        Engine::Log::Warning("Lost connection to {0}:{1}: {2}. Reconnecting", _host, _port, cause);
        afterLoss = true;
        pauseFirst = true;
    }
}

std::string MQTTHandler::WaitForLoss() {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait(lock, [this] { return _lost || Stopping(); });
    return _lostCause;
}

bool MQTTHandler::WaitForLossFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait_for(lock, limit, [this] { return _lost || Stopping(); });
    return _lost && !Stopping();
}

bool MQTTHandler::CreateClient() {
    if (Stopping())
        return false;
    try {
        _clientOwner = std::make_unique<MqttClient>(ServerUri(_host, _port), ClientId, _clientBufferSize,
                                                    _finished, _failedPublishes);
        // The client calls these holding its own lock: they must never wait for a lock that is held
        // while calling into the client.
        _clientOwner->SetHandlers(
            [this](std::string_view topic, std::span<const std::uint8_t> payload) {
                std::lock_guard guard(_callbackMutex);
                if (!_callbacksOpen)
                    return;
                static constexpr std::string_view OwnerPrefix(
                    OwnerFilter, std::char_traits<char>::length(OwnerFilter) - 1);
                if (topic.starts_with(OwnerPrefix)) {
                    HandleOwnerMessage(std::string(topic), std::string(payload.begin(), payload.end()));
                    return;
                }
                HandleMQTTMessage(std::string(topic), Payload(payload.begin(), payload.end()));
            },
            [this](const std::string& cause) {
                std::lock_guard guard(_callbackMutex);
                if (!_callbacksOpen)
                    return;
                HandleConnectionLost(cause);
            });
    } catch (const MqttError& e) {
        Engine::Log::Error("Could not create the MQTT client for {0}:{1}: {2}", _host, _port, e.what());
        _clientOwner.reset();
        return false;
    }
    _client.store(_clientOwner.get());
    return true;
}

MQTTHandler::Attempt MQTTHandler::Connect(std::string& reason,
                                          std::chrono::steady_clock::time_point& acceptedAt) {
    MqttClient* client = _client.load();
    bool accepted = false;
    // Read once: the record of this connection is judged against the claim as it stood before it.
    const bool confirmed = _claimConfirmed.load();
    _lastOwner = Owner::Unknown;
    try {
        MqttClient::ConnectOptions options;
        options.keepAliveSeconds = KeepAliveSeconds;
        options.connectTimeout = ConnectTimeout;
        options.willTopic = WillTopic;
        options.willMessage = WillMessage;
        {
            std::lock_guard lock(_stateMutex);
            if (Stopping())
                return Attempt::Refused;
            _lost = false;
            _ownerRecord.clear();
        }
        _socketFd = -1;
        // Whatever the last connection's client dropped without a word no longer counts as held.
        _finished.store(_handed.load());
        const std::vector<TcpSockets::SocketKey> socketsBefore = TcpSockets::SocketsToPort(_port);
        // Not under _stateMutex: the client's callbacks take it.
        auto connecting = client->Connect(options);
        if (!WaitFor(connecting, false, ConnectTimeout + StuckConnectMargin)) {
            if (Stopping())
                return Attempt::Refused;
            // The client sometimes never completes a connect begun right after a cut handshake.
            reason = "no answer to the connect within " + std::to_string(ConnectTimeout.count()) + " s";
            CloseStuckConnect();
            return Attempt::Refused;
        }
        accepted = true;
        acceptedAt = std::chrono::steady_clock::now();
        Engine::Log::Info("Connected");
        std::vector<int> sockets;
        if (!TcpSockets::SetNoDelayOnNewSockets(_port, socketsBefore, &sockets))
            Engine::Log::Info("The client's socket was not found; small messages may wait for ACKs");
        // Bursts switch Nagle back on only on the client's own socket: with another client's caught too, on
        // neither.
        if (sockets.size() == 1)
            _socketFd = sockets.front();

        // Before anything else, so that a takeover is on record as early as it can be.
        if (!confirmed)
            Claim();
        static constexpr const char* Filters[] = {Subscriptions[0], Subscriptions[1], Subscriptions[2],
                                                  OwnerFilter};
        static constexpr int Qos[] = {SubscriptionQos, SubscriptionQos, SubscriptionQos, OwnerQos};
        auto subscribing = client->Subscribe(Filters, Qos);
        // A subscription in flight when the connection drops is not always failed by the client.
        if (!WaitFor(subscribing, true)) {
            std::lock_guard lock(_stateMutex);
            reason = _lostCause;
            return Attempt::Lost;
        }
        const std::vector<int> granted = subscribing->GrantedQos();
        for (std::size_t i = 0; i < granted.size() && i < std::size(Filters); ++i) {
            if (granted[i] >= 0x80) {
                Engine::Log::Warning("The broker refused the subscription to {0}", Filters[i]);
            }
        }
    } catch (const MqttError& e) {
        reason = e.what();
        // A connection that got as far as the broker but failed later is closed, so the next
        // attempt starts clean.
        CloseFailedConnection();
        // Only a lost connection is retried at once; any other failure waits like a refusal.
        std::lock_guard lock(_stateMutex);
        if (accepted)
            return _lost ? Attempt::Lost : Attempt::Refused;
        // The client is still closing the connection that was just cut; nothing reached the broker.
        if (e.Code() == MQTTASYNC_COMMAND_IGNORED)
            return Attempt::Busy;
        // The client reports a connection that the broker took and closed during the handshake as a
        // plain failure with this text; a broker that is down fails with "TCP/TLS connect failure" or a
        // time-out instead.
        if (e.Code() == MQTTASYNC_FAILURE &&
            std::string_view(e.what()).find("socket error") != std::string_view::npos)
            return Attempt::Cut;
        return Attempt::Refused;
    }

    _lastOwner = ReadOwner();
    switch (_lastOwner) {
    case Owner::Lost: {
        std::lock_guard lock(_stateMutex);
        reason = _lostCause;
        return Attempt::Lost;
    }
    case Owner::Other:
        // Unconfirmed, this instance claimed a moment ago: another token means its claim did not reach
        // the record (it is shown back on the next connect, or the count decides).
        if (confirmed)
            return Attempt::Taken;
        break;
    case Owner::None:
        // The broker forgot the record (restarted without persistence).
        if (confirmed)
            Claim();
        break;
    case Owner::Unknown:
        Engine::Log::Info("No answer on {0} within {1} s: this connection cannot tell a takeover from a "
                          "restart",
                          OwnerSyncTopic, Seconds(OwnerCheckWait));
        break;
    case Owner::Own:
        break;
    }
    return Complete(reason);
}

MQTTHandler::Attempt MQTTHandler::Complete(std::string& reason) {
    bool announced = false;
    for (int attempt = 0; attempt < AnnounceAttempts && !announced && !Stopping(); ++attempt) {
        std::string error;
        switch (Publish(AnnounceTopic, NoPayload, false, nullptr, &error)) {
        case PublishResult::Sent:
            announced = true;
            break;
        case PublishResult::BufferFull:
            std::this_thread::sleep_for(PublishRetryDelay);
            break;
        default:
            attempt = AnnounceAttempts;
            Engine::Log::Warning("Could not publish {0}: {1}", AnnounceTopic, error);
            break;
        }
    }

    std::lock_guard lock(_stateMutex);
    if (Stopping())
        return Attempt::Lost;
    if (_lost) {
        reason = _lostCause;
        return Attempt::Lost;
    }
    // Flaps before this connection say nothing about the next one.
    SetNextRetryDelay(FirstRetryDelay);
    _connected = true;
    return Attempt::Ready;
}

void MQTTHandler::Claim() {
    std::string error;
    const Payload body(_token.begin(), _token.end());
    if (Publish(OwnerTopic, body, false, nullptr, &error, true) != PublishResult::Sent)
        Engine::Log::Info("Could not record the claim to the id {0}: {1}", ClientId, error);
}

MQTTHandler::Owner MQTTHandler::ReadOwner() {
    std::string marker;
    {
        std::lock_guard lock(_stateMutex);
        marker = _token + "/" + std::to_string(++_ownerChecks);
        _ownerMarker = marker;
        _ownerMarkerSeen = false;
    }
    std::string error;
    if (Publish(OwnerSyncTopic, Payload(marker.begin(), marker.end()), false, nullptr, &error) !=
        PublishResult::Sent) {
        std::lock_guard lock(_stateMutex);
        return _lost ? Owner::Lost : Owner::Unknown;
    }
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait_for(lock, OwnerCheckWait, [this] { return _ownerMarkerSeen || _lost || Stopping(); });
    if (_lost || Stopping())
        return Owner::Lost;
    if (!_ownerMarkerSeen)
        return Owner::Unknown;
    if (_ownerRecord.empty())
        return Owner::None;
    return _ownerRecord == _token ? Owner::Own : Owner::Other;
}

bool MQTTHandler::WaitFor(const std::shared_ptr<MqttToken>& token, bool untilLost,
                          std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!token->WaitFor(StopCheck)) {
        if (Stopping())
            return false;
        if (limit.count() > 0 && std::chrono::steady_clock::now() >= end)
            return false;
        if (untilLost) {
            std::lock_guard lock(_stateMutex);
            if (_lost)
                return false;
        }
    }
    return !Stopping();
}

void MQTTHandler::WaitRetry(std::chrono::milliseconds delay) {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait_for(lock, delay, [this] { return Stopping(); });
}

// ---- any thread ----

MQTTHandler::PublishResult MQTTHandler::Publish(const std::string& topic, const Payload& payload,
                                                bool needReady, std::shared_ptr<MqttToken>* token,
                                                std::string* error, bool retain) {
    if (!IsPublishableTopic(topic)) {
        if (error != nullptr)
            *error = "invalid topic";
        return PublishResult::Rejected;
    }
    std::lock_guard lock(_publishMutex);
    MqttClient* client = _client.load();
    if (client == nullptr || _shutdown.load() || _aborted.load())
        return PublishResult::NotConnected;
    if (needReady && !_connected.load())
        return PublishResult::NotConnected;
    // Counted first: the client may finish with it before the call returns.
    _handed.fetch_add(1, std::memory_order_relaxed);
    const int rc = client->Publish(topic, payload.data(), payload.size(), 0, retain, token);
    if (rc == MQTTASYNC_SUCCESS)
        return PublishResult::Sent;
    _finished.fetch_add(1, std::memory_order_relaxed);
    if (error != nullptr)
        *error = MqttClient::ErrorText(rc);
    if (rc == MQTTASYNC_MAX_BUFFERED_MESSAGES)
        return PublishResult::BufferFull;
    if (rc == MQTTASYNC_DISCONNECTED)
        return PublishResult::NotConnected;
    return IsPermanent(rc) ? PublishResult::Rejected : PublishResult::Failed;
}

void MQTTHandler::Disconnect() {
    const bool wasConnected = _connected.exchange(false);
    _socketFd = -1;
    MqttClient* client = _client.load();
    if (client == nullptr || _disconnectToken)
        return;
    std::lock_guard lock(_publishMutex);
    try {
        // A clean end leaves no claim behind. While connected the record is this instance's: a newer
        // claim would have come after a takeover of this connection.
        if (wasConnected && _claimConfirmed.load()) {
            _handed.fetch_add(1, std::memory_order_relaxed);
            if (client->Publish(OwnerTopic, nullptr, 0, OwnerQos, true) != MQTTASYNC_SUCCESS)
                _finished.fetch_add(1, std::memory_order_relaxed);
        }
        _disconnectToken = client->Disconnect();
    } catch (const MqttError&) {
        // Not connected (or still connecting): there is nothing to close yet.
    }
}

void MQTTHandler::CloseStuckConnect() {
    MqttClient* client = _client.load();
    _connected = false;
    try {
        std::shared_ptr<MqttToken> closing;
        {
            std::lock_guard lock(_publishMutex);
            closing = client->Disconnect();
        }
        WaitFor(closing, false, MaxDeliveryWait);
    } catch (const MqttError&) {
        // Nothing to close.
    }
}

void MQTTHandler::CloseFailedConnection() {
    MqttClient* client = _client.load();
    _connected = false;
    if (client == nullptr || !client->IsConnected())
        return;
    try {
        std::shared_ptr<MqttToken> closing;
        {
            std::lock_guard lock(_publishMutex);
            closing = client->Disconnect();
        }
        WaitFor(closing);
    } catch (const MqttError&) {
        // Already gone.
    }
}

void MQTTHandler::FinishClient() {
    if (_clientOwner == nullptr)
        return;
    try {
        if (!_disconnectToken && _clientOwner->IsConnected())
            _disconnectToken = _clientOwner->Disconnect();
        if (_disconnectToken)
            _disconnectToken->WaitFor(MaxDeliveryWait);
    } catch (const MqttError&) {
        // Closing anyway; the broker publishes the will if the disconnect did not get through.
    }
    {
        std::lock_guard guard(_callbackMutex);
        _callbacksOpen = false;
    }
    _client.store(nullptr);
    _clientOwner.reset();
}

// ---- send thread ----

void MQTTHandler::SendThread() {
    Engine::Log::Info("Starting send thread");
    // One warning per run of failures of the same kind, not one per retry.
    bool warned = false;
    // With Nagle off every publish of a burst would leave as its own segment, which costs the broker and
    // the client's own writes far more than the coalesced stream of a client with Nagle on. So while
    // more messages are queued, or one follows the last within BurstLinger, Nagle is switched back on;
    // a lone message never switches it. The client writes from its own thread, often far behind this
    // one in a burst: the burst lasts while the client still holds publishes it was handed and keeps
    // finishing them, and ends once it holds none (or has finished none for BurstStall) and no message
    // came for BurstLinger. Switching Nagle off then sends the tail at once, so no message waits for a
    // delayed ACK past the end of its burst (corking instead held every write back until a segment of
    // 64 KB filled, and made the client's writes slower).
    int burstFd = -1;
    std::chrono::steady_clock::time_point lastSent{};
    std::uint64_t finishedBefore = 0;
    std::chrono::steady_clock::time_point lastProgress{};
    const auto endBurst = [&burstFd] {
        if (burstFd >= 0)
            TcpSockets::SetNoDelay(burstFd, true);
        burstFd = -1;
    };
    // The client's callbacks only count failed publishes (a plain publish carries nothing to name it
    // by); this thread says how many.
    std::uint64_t failedReported = 0;
    const auto reportFailures = [this, &failedReported] {
        const std::uint64_t failed = _failedPublishes.load(std::memory_order_relaxed);
        if (failed == failedReported)
            return;
        Engine::Log::Warning("Messages that may not have reached the broker: {0} (the client held them "
                             "when the connection dropped)",
                             failed - failedReported);
        failedReported = failed;
    };
    while (!Stopping()) {
        reportFailures();
        if (!_connected.load()) {
            endBurst();
            // Queued messages wait, in order, for the connection and its subscription.
            std::this_thread::sleep_for(SendPoll);
            continue;
        }
        // Returns as soon as a message is queued, or at once when Shutdown/Abort close the queue; the
        // time-out bounds how long the stop flags and the connection go untested.
        auto message = _messageBufferOut.PopFor(burstFd >= 0 ? BurstLinger : SendPoll);
        if (!message) {
            if (burstFd >= 0) {
                const std::uint64_t finished = _finished.load(std::memory_order_relaxed);
                const auto held =
                    static_cast<std::int64_t>(_handed.load(std::memory_order_relaxed) - finished);
                const auto now = std::chrono::steady_clock::now();
                if (finished != finishedBefore) {
                    finishedBefore = finished;
                    lastProgress = now;
                }
                if (held > 0 && now - lastProgress < BurstStall)
                    continue;
            }
            endBurst();
            continue;
        }
        const auto now = std::chrono::steady_clock::now();
        const bool following = now - lastSent < BurstLinger;
        lastSent = now;
        if (burstFd < 0 && (following || !_messageBufferOut.Empty())) {
            const int fd = _socketFd.load();
            if (fd >= 0 && TcpSockets::SetNoDelay(fd, false)) {
                burstFd = fd;
                finishedBefore = _finished.load(std::memory_order_relaxed);
                lastProgress = now;
            }
        }
        std::string error;
        const Payload& body = message->payload ? *message->payload : NoPayload;
        const PublishResult result = Publish(message->topic, body, true, nullptr, &error);
        if (result == PublishResult::Sent) {
            warned = false;
            continue;
        }
        endBurst();
        if (result == PublishResult::Rejected) {
            Engine::Log::Warning("Could not publish {0}: {1}. Message dropped", message->topic, error);
            continue;
        }
        if (result == PublishResult::Failed && !warned) {
            Engine::Log::Warning("Could not publish {0}: {1}. Retrying", message->topic, error);
            warned = true;
        }
        // Transient: keep the message first in line and try again after a pause.
        _messageBufferOut.PushFront(std::move(*message));
        std::this_thread::sleep_for(result == PublishResult::Failed ? PublishRetryDelay : SendPoll);
    }
    endBurst();
    Engine::Log::Info("Exiting send thread");
}

} // namespace Nubix
