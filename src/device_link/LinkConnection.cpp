#include "device_link/LinkConnection.h"

#include "device_link/ConnectFailure.h"
#include "device_link/MqttClient.h"
#include "device_link/MqttError.h"
#include "device_link/TcpSockets.h"
#include "device_link/TopicRules.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <MQTTAsync.h>

#include <algorithm>
#include <utility>
#include <vector>

namespace Nubix {

using namespace std::chrono_literals;
using namespace LinkProtocol;

namespace {

// How often a wait on the client looks at the stop flags.
constexpr std::chrono::milliseconds StopCheck{20};
constexpr std::chrono::seconds ConnectTimeout{5};
// How much longer than its own time-out a connect may take before it is abandoned.
constexpr std::chrono::seconds StuckConnectMargin{2};
// The announcement is retried this many times while the client's buffer is full.
constexpr int AnnounceAttempts = 200;
// The claim record and its marker go at QoS 0 both ways: the broker keeps one subscriber's messages in
// order within a QoS level, so the marker comes after the record.
constexpr int OwnerQos = 0;
constexpr int FilterQos[] = {2, 2, 2, OwnerQos};

std::string ServerUri(const LinkOptions& options) {
    const std::string& host = options.host;
    // A bare IPv6 address needs brackets in a URI.
    const bool ipv6 = host.find(':') != std::string::npos && host.front() != '[';
    return (options.tls ? "ssl://" : "tcp://") + (ipv6 ? "[" + host + "]" : host) + ":" +
           std::to_string(options.port);
}

} // namespace

LinkConnection::LinkConnection(LinkOptions options, Handlers handlers)
    : _options(std::move(options)), _topics(_options.topicRoot, _options.clientId), _handlers(std::move(handlers)) {
    ENGINE_ASSERT(_options.clientBufferSize > 0, "the client buffer holds at least one message");
}

LinkConnection::~LinkConnection() {
    _stateChanged.notify_all();
    Join();
    Finish();
}

void LinkConnection::Start() {
    // On the caller's thread: shutdown joins the connect thread, which would otherwise be the one to wait.
    MqttClient::PrepareLibrary();
    _connectThread = std::thread([this] { ConnectThread(); });
}

void LinkConnection::Join() {
    if (_connectThread.joinable())
        _connectThread.join();
}

void LinkConnection::Shutdown() {
    SetStopFlag(_shutdown);
    Disconnect();
}

void LinkConnection::Abort() {
    SetStopFlag(_aborted);
    Disconnect();
    Join();
}

void LinkConnection::SetStopFlag(std::atomic<bool>& flag) {
    {
        // Set under the lock: otherwise the connect thread can test its wait condition just before the
        // store, miss the notification and wait for good (the wait while connected has no time-out).
        std::lock_guard lock(_stateMutex);
        flag = true;
        // A connect under way is given up on at once: its answer no longer matters.
        if (_awaited)
            _awaited->Release();
    }
    _stateChanged.notify_all();
}

PublishCounts LinkConnection::Counts() const {
    // Finished first: a publish counts as handed before the client can finish it.
    PublishCounts counts;
    counts.failed = _failedPublishes.load(std::memory_order_relaxed);
    counts.finished = _finished.load(std::memory_order_relaxed);
    counts.handed = _handed.load(std::memory_order_relaxed);
    return counts;
}

// ---- client threads ----

void LinkConnection::OnArrival(std::string_view topic, std::span<const std::uint8_t> payload) {
    std::lock_guard guard(_callbackMutex);
    if (!_callbacksOpen)
        return;
    if (payload.size() > MaxIncomingPayload) {
        // Folded by the log when they come in a flood: one line a second says how many.
        Engine::Log::Warning("Refused a message of {0} bytes on {1}: the link takes payloads of at most {2} bytes. "
                             "Find the client that publishes it; the broker can refuse such messages itself "
                             "(mosquitto: message_size_limit)",
                             payload.size(), topic, MaxIncomingPayload);
        return;
    }
    if (topic.starts_with(_topics.ownerPrefix)) {
        _claim.HandleMessage(std::string(topic), std::string(payload.begin(), payload.end()));
        return;
    }
    _handlers.message(std::string(topic), Payload(payload.begin(), payload.end()));
}

void LinkConnection::HandleConnectionLost(const std::string& cause) {
    if (_handlers.lost)
        _handlers.lost();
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

void LinkConnection::ConnectThread() {
    Engine::Log::Info("Starting connect thread");
    Engine::Log::Info("Creating client");
    if (CreateClient())
        KeepConnected();
    Engine::Log::Info("Exiting connect thread");
}

bool LinkConnection::CreateClient() {
    if (Stopping())
        return false;
    try {
        _clientOwner = std::make_unique<MqttClient>(ServerUri(_options), _options.clientId, _options.clientBufferSize,
                                                    _finished, _failedPublishes);
        // The client calls these holding its own lock: they must never wait for a lock that is held
        // while calling into the client.
        _clientOwner->SetHandlers(
            [this](std::string_view topic, std::span<const std::uint8_t> payload) { OnArrival(topic, payload); },
            [this](const std::string& cause) {
                std::lock_guard guard(_callbackMutex);
                if (_callbacksOpen)
                    HandleConnectionLost(cause);
            });
    } catch (const MqttError& e) {
        Engine::Log::Error("Could not create the MQTT client for {0}:{1}: {2}", _options.host, _options.port, e.what());
        _clientOwner.reset();
        return false;
    }
    _client.store(_clientOwner.get());
    return true;
}

void LinkConnection::KeepConnected() {
    Series series;
    while (!Stopping()) {
        // Reconnecting at once would often take the id back from an instance that has just taken it,
        // before its claim is on record and shown back to it, and cost another round of wills.
        if (std::exchange(series.pauseFirst, false)) {
            WaitRetry(ReconnectPause);
            if (Stopping())
                break;
        }
        Engine::Log::Info("Connecting");
        std::string reason;
        std::chrono::steady_clock::time_point acceptedAt{};
        Attempt attempt = Connect(reason, acceptedAt);
        if (Stopping())
            break;
        if (attempt == Attempt::Busy) {
            WaitRetry(StopCheck);
            continue;
        }
        if (attempt == Attempt::Refused || attempt == Attempt::Cut) {
            RetryLater(attempt, reason, series);
            continue;
        }
        if (attempt == Attempt::Taken && Yield(attempt, reason))
            break;
        // A broker that has forgotten the claim has restarted; one that still holds it may have been
        // taken over by a client that does not record claims.
        if (series.afterLoss)
            series.acceptedAtOnce = _lastOwner == OwnerClaim::Owner::None ? 0 : series.acceptedAtOnce + 1;
        std::string cause = reason;
        if (attempt == Attempt::Ready) {
            series.delay = FirstRetryDelay;
            cause = WaitForLoss();
        }
        if (Stopping() || FightOver(acceptedAt, series))
            break;
        Engine::Log::Warning("Lost connection to {0}:{1}: {2}. Reconnecting", _options.host, _options.port, cause);
        series.afterLoss = true;
        series.pauseFirst = true;
    }
}

void LinkConnection::RetryLater(Attempt attempt, const std::string& reason, Series& series) {
    series.afterLoss = false;
    // A cut handshake is no evidence either way: another client with the id connected meanwhile, or the
    // broker is going down (and is often back for the next attempt).
    if (attempt == Attempt::Refused)
        series.acceptedAtOnce = 0;
    // A refusal that only new settings cure is one error, not a warning at every retry.
    if (!_settingsRefused) {
        _lastRefusal.clear();
        Engine::Log::Warning("Could not connect to {0}:{1}: {2}. Retrying in {3} s", _options.host, _options.port,
                             reason, Seconds(series.delay));
    } else if (reason != _lastRefusal) {
        _lastRefusal = reason;
        Engine::Log::Error("Could not connect to {0}:{1}: {2}. Retrying with back-off; this is not logged again "
                           "while the cause stays the same",
                           _options.host, _options.port, reason);
    }
    _settingsRefused = false;
    WaitRetry(series.delay);
    series.delay = std::min(series.delay * 2, MaxRetryDelay);
    SetNextRetryDelay(series.delay);
}

bool LinkConnection::Yield(Attempt& attempt, std::string& reason) {
    // This connect has just taken the id from the newer instance, if it still runs; it will take it
    // back. If it does not, it ended without a clean disconnect and left its claim behind.
    Engine::Log::Info("The broker records a newer claim to the id {0}; waiting {1} s for its instance to take "
                      "the connection back",
                      _options.clientId, Seconds(YieldWait));
    if (WaitForLossFor(YieldWait)) {
        _gaveUp = true;
        Engine::Log::Error(
            "Stopped reconnecting to {0}:{1}: the connection was taken over. Another client with the id {2} "
            "(most likely a second instance of this system, started after this one) has claimed the id at "
            "the broker and took the connection back within {3} s of this one's reconnect; the broker keeps "
            "only the newest connection per client id and resets every device each time, so the newer "
            "instance keeps the link. Close it, then restart this one if this one should have the link",
            _options.host, _options.port, _options.clientId, Seconds(YieldWait));
        return true;
    }
    if (Stopping())
        return true;
    Engine::Log::Info("No other instance took the connection back: claiming the id {0} again", _options.clientId);
    _claim.Claim();
    attempt = Complete(reason);
    return false;
}

bool LinkConnection::FightOver(std::chrono::steady_clock::time_point acceptedAt, Series& series) {
    if (std::chrono::steady_clock::now() - acceptedAt >= FreshConnection)
        series.acceptedAtOnce = 0;
    if (series.acceptedAtOnce < TakeoverLimit)
        return false;
    _gaveUp = true;
    Engine::Log::Error(
        "Stopped reconnecting to {0}:{1}: the broker closed each of the last {2} connections within {3} s of "
        "accepting it, and accepted each new attempt at once. Another client with the id {4} is most likely "
        "connected to it (a second instance of this system); the broker keeps only the newest connection "
        "per client id and resets every device each time. Close the other instance, then restart this one",
        _options.host, _options.port, series.acceptedAtOnce, Seconds(FreshConnection), _options.clientId);
    return true;
}

LinkConnection::Attempt LinkConnection::Connect(std::string& reason,
                                                std::chrono::steady_clock::time_point& acceptedAt) {
    bool accepted = false;
    // Read once: the record of this connection is judged against the claim as it stood before it.
    const bool confirmed = _claim.Confirmed();
    _lastOwner = OwnerClaim::Owner::Unknown;
    try {
        {
            std::lock_guard lock(_stateMutex);
            if (Stopping())
                return Attempt::Refused;
            _lost = false;
            _claim.ForgetRecord();
        }
        if (!AwaitConnect(reason))
            return Attempt::Refused;
        accepted = true;
        acceptedAt = std::chrono::steady_clock::now();
        // Before anything else, so that a takeover is on record as early as it can be.
        if (!confirmed)
            _claim.Claim();
        if (!Subscribe()) {
            std::lock_guard lock(_stateMutex);
            reason = _lostCause;
            return Attempt::Lost;
        }
    } catch (const MqttError& e) {
        return FailedAttempt(e, accepted, reason);
    }
    return JudgeOwner(confirmed, reason);
}

bool LinkConnection::AwaitConnect(std::string& reason) {
    MqttClient::ConnectOptions options;
    options.keepAliveSeconds = KeepAliveSeconds;
    options.connectTimeout = ConnectTimeout;
    options.willTopic = _topics.will;
    options.willMessage = WillMessage;
    options.username = _options.username;
    options.password = _options.password;
    options.tls = _options.tls;
    options.caFile = _options.caFile;
    options.certFile = _options.certFile;
    options.keyFile = _options.keyFile;
    _socketFd = -1;
    // Whatever the last connection's client dropped without a word no longer counts as held.
    _finished.store(_handed.load());
    const std::vector<TcpSockets::SocketKey> socketsBefore = TcpSockets::SocketsToPort(_options.port);
    // Not under _stateMutex: the client's callbacks take it.
    auto connecting = _client.load()->Connect(options);
    if (!WaitFor(connecting, false, ConnectTimeout + StuckConnectMargin)) {
        if (Stopping())
            return false;
        // The client sometimes never completes a connect begun right after a cut handshake.
        reason = "no answer to the connect within " + std::to_string(ConnectTimeout.count()) + " s";
        CloseStuckConnect();
        return false;
    }
    Engine::Log::Info("Connected");
    // The client library has no option for TCP_NODELAY: without it a small command waits for a delayed ACK.
    std::vector<int> sockets;
    if (!TcpSockets::SetNoDelayOnNewSockets(_options.port, socketsBefore, &sockets))
        Engine::Log::Info("The client's socket was not found; small messages may wait for ACKs");
    // Bursts switch Nagle back on only on the client's own socket: with another client's caught too, on
    // neither.
    if (sockets.size() == 1)
        _socketFd = sockets.front();
    return true;
}

bool LinkConnection::Subscribe() {
    const char* const Filters[] = {_topics.connected.c_str(), _topics.disconnected.c_str(),
                                   _topics.deviceMessages.c_str(), _topics.ownerFilter.c_str()};
    auto subscribing = _client.load()->Subscribe(Filters, FilterQos);
    // A subscription in flight when the connection drops is not always failed by the client.
    if (!WaitFor(subscribing, true))
        return false;
    const std::vector<int> granted = subscribing->GrantedQos();
    for (std::size_t i = 0; i < granted.size() && i < std::size(Filters); ++i) {
        if (granted[i] >= 0x80)
            Engine::Log::Warning("The broker refused the subscription to {0}", Filters[i]);
    }
    return true;
}

LinkConnection::Attempt LinkConnection::FailedAttempt(const MqttError& error, bool accepted, std::string& reason) {
    _settingsRefused = false;
    if (accepted) {
        reason = error.what();
    } else {
        const ConnectFailure::Reason why =
            ConnectFailure::Describe(error, _options.host, _options.port, _options.tls, _client.load()->TakeTlsError());
        reason = why.text;
        _settingsRefused = why.settings;
    }
    // A connection that got as far as the broker but failed later is closed, so the next attempt
    // starts clean.
    CloseFailedConnection();
    // Only a lost connection is retried at once; any other failure waits like a refusal.
    std::lock_guard lock(_stateMutex);
    if (accepted)
        return _lost ? Attempt::Lost : Attempt::Refused;
    // The client is still closing the connection that was just cut; nothing reached the broker.
    if (error.Code() == MQTTASYNC_COMMAND_IGNORED)
        return Attempt::Busy;
    // The client reports a connection that the broker took and closed during the handshake as a plain
    // failure with this text; a broker that is down fails with "TCP/TLS connect failure" or a time-out.
    if (error.Code() == MQTTASYNC_FAILURE && std::string_view(error.what()).find("socket error") != std::string_view::npos)
        return Attempt::Cut;
    return Attempt::Refused;
}

LinkConnection::Attempt LinkConnection::JudgeOwner(bool confirmed, std::string& reason) {
    _lastOwner = _claim.Read([this] { return _lost || Stopping(); });
    switch (_lastOwner) {
    case OwnerClaim::Owner::Lost: {
        std::lock_guard lock(_stateMutex);
        reason = _lostCause;
        return Attempt::Lost;
    }
    case OwnerClaim::Owner::Other:
        // Unconfirmed, this instance claimed a moment ago: another token means its claim did not reach the
        // record (it is shown back on the next connect, or the count decides).
        if (confirmed)
            return Attempt::Taken;
        break;
    case OwnerClaim::Owner::None:
        // The broker forgot the record (restarted without persistence).
        if (confirmed)
            _claim.Claim();
        break;
    case OwnerClaim::Owner::Unknown:
        Engine::Log::Info("No answer on {0} within {1} s: this connection cannot tell a takeover from a restart",
                          _topics.ownerSync, Seconds(OwnerCheckWait));
        break;
    case OwnerClaim::Owner::Own:
        break;
    }
    return Complete(reason);
}

LinkConnection::Attempt LinkConnection::Complete(std::string& reason) {
    bool announced = false;
    for (int attempt = 0; attempt < AnnounceAttempts && !announced && !Stopping(); ++attempt) {
        std::string error;
        switch (Publish(_topics.announce, NoPayload, false, nullptr, &error)) {
        case PublishResult::Sent:
            announced = true;
            break;
        case PublishResult::BufferFull:
            std::this_thread::sleep_for(PublishRetryDelay);
            break;
        default:
            attempt = AnnounceAttempts;
            Engine::Log::Warning("Could not publish {0}: {1}", _topics.announce, error);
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

std::string LinkConnection::WaitForLoss() {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait(lock, [this] { return _lost || Stopping(); });
    return _lostCause;
}

bool LinkConnection::WaitForLossFor(std::chrono::milliseconds limit) {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait_for(lock, limit, [this] { return _lost || Stopping(); });
    return _lost && !Stopping();
}

bool LinkConnection::WaitFor(const std::shared_ptr<MqttToken>& token, bool untilLost,
                             std::chrono::milliseconds limit) {
    {
        // Under the lock that sets the stop flags: either this sees one, or the stop releases the token.
        std::lock_guard lock(_stateMutex);
        if (Stopping())
            return false;
        _awaited = token;
    }
    struct Forget {
        LinkConnection& link;
        ~Forget() {
            std::lock_guard lock(link._stateMutex);
            link._awaited.reset();
        }
    } forget{*this};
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

void LinkConnection::WaitRetry(std::chrono::milliseconds delay) {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait_for(lock, delay, [this] { return Stopping(); });
}

// ---- any thread ----

PublishResult LinkConnection::Publish(const std::string& topic, const Payload& payload, bool needReady,
                                      std::shared_ptr<MqttToken>* token, std::string* error, bool retain) {
    if (!TopicRules::IsPublishableTopic(topic)) {
        if (error != nullptr)
            *error = "invalid topic";
        return PublishResult::Rejected;
    }
    std::lock_guard lock(_publishMutex);
    MqttClient* client = _client.load();
    if (client == nullptr || Stopping())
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
    return TopicRules::IsPermanent(rc) ? PublishResult::Rejected : PublishResult::Failed;
}

// ---- closing ----

void LinkConnection::Disconnect() {
    const bool wasConnected = _connected.exchange(false);
    _socketFd = -1;
    MqttClient* client = _client.load();
    if (client == nullptr || _disconnectToken)
        return;
    std::lock_guard lock(_publishMutex);
    try {
        // A clean end leaves no claim behind. While connected the record is this instance's: a newer
        // claim would have come after a takeover of this connection.
        if (wasConnected && _claim.Confirmed()) {
            _handed.fetch_add(1, std::memory_order_relaxed);
            if (client->Publish(_topics.owner, nullptr, 0, OwnerQos, true) != MQTTASYNC_SUCCESS)
                _finished.fetch_add(1, std::memory_order_relaxed);
        }
        _disconnectToken = client->Disconnect();
    } catch (const MqttError&) {
        // Not connected (or still connecting): there is nothing to close yet.
    }
}

void LinkConnection::CloseStuckConnect() {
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

void LinkConnection::CloseFailedConnection() {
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

void LinkConnection::Finish() {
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

} // namespace Nubix
