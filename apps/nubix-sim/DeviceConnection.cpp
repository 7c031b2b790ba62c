#include "DeviceConnection.h"

#include "Events.h"

#include <fmt/format.h>
#include <mosquitto.h>

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>

namespace NubixSim {
namespace {

constexpr auto MiscPeriod = std::chrono::seconds(1); // keep-alive checks; the keep-alive is 5 s
constexpr const char* SystemCaPath = "/etc/ssl/certs";

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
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

DeviceConnection::DeviceConnection(Setup setup, BrokerSettings broker, NetworkLoop& loop, Listener& listener,
                                   EventSink& sink)
    : _setup(std::move(setup)), _broker(std::move(broker)), _loop(loop), _listener(listener), _sink(sink),
      _jitter(static_cast<std::minstd_rand::result_type>(std::hash<std::string>{}(_setup.clientId) | 1u)) {
    InitLibraryOnce();
}

DeviceConnection::~DeviceConnection() {
    Stop();
}

void DeviceConnection::SetState(LinkState state, bool running) {
    // Notified under the lock: a waiter that sees the end may destroy this object at once.
    std::lock_guard lock(_stateMutex);
    _state = state;
    _running = running;
    _stateChanged.notify_all();
}

bool DeviceConnection::WaitOnline(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_stateMutex);
    return _stateChanged.wait_for(lock, timeout, [this] { return _state == LinkState::Online; });
}

std::string DeviceConnection::NotConnected() const {
    return fmt::format("{} is not connected (it is {})", _setup.deviceId, ToString(_state));
}

bool DeviceConnection::Start() {
    bool started = false;
    _loop.Call([&] {
        if (_mosq != nullptr) {
            return;
        }
        Create();
        _retry = FirstRetry;
        _reported = Cause::None;
        SetState(LinkState::Connecting);
        Attempt();
        Settle();
        started = true;
    });
    return started;
}

void DeviceConnection::Create() {
    mosquitto* client = mosquitto_new(_setup.clientId.c_str(), true, this);
    if (client == nullptr) {
        throw std::runtime_error(
            fmt::format("{}: cannot create an MQTT client: {}", _setup.deviceId, std::strerror(errno)));
    }
    // Threaded: the library only queues what is published and leaves every write to this loop.
    mosquitto_threaded_set(client, true);
    mosquitto_int_option(client, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    mosquitto_int_option(client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_will_set(client, _setup.willTopic.c_str(), 1, "", 0, false);
    mosquitto_connect_callback_set(client, &DeviceConnection::OnConnect);
    mosquitto_disconnect_callback_set(client, &DeviceConnection::OnDisconnect);
    mosquitto_publish_callback_set(client, &DeviceConnection::OnPublish);
    mosquitto_message_callback_set(client, &DeviceConnection::OnMessage);
    if (_broker.tls) {
        // Only for a handshake's reason: with a log callback the library formats every packet's line.
        mosquitto_log_callback_set(client, &DeviceConnection::OnLog);
    }
    if (std::string error = Secure(client); !error.empty()) {
        mosquitto_destroy(client);
        throw std::runtime_error(fmt::format("{}: {}", _setup.deviceId, error));
    }
    _mosq = client;
    _id = _loop.Add(*this);
    _phase = Phase::Idle;
    _attempted = false;
    _finishing = false;
}

// Login and TLS, when the settings ask for them. Empty on success.
std::string DeviceConnection::Secure(mosquitto* client) const {
    if (!_broker.user.empty()) {
        mosquitto_username_pw_set(client, _broker.UserOf(_setup.deviceId).c_str(),
                                  _broker.password.empty() ? nullptr : _broker.password.c_str());
    }
    if (!_broker.tls) {
        return {};
    }
    auto orNull = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    // No passphrase prompt on the terminal: an encrypted key fails to load instead.
    auto noPassphrase = [](char*, int, int, void*) { return 0; };
    int rc = mosquitto_tls_set(client, orNull(_broker.caFile), _broker.caFile.empty() ? SystemCaPath : nullptr,
                               orNull(_broker.certFile), orNull(_broker.keyFile), noPassphrase);
    if (rc == MOSQ_ERR_SUCCESS) {
        // Verify the broker's certificate, and (the library's default, never turned off) its name.
        rc = mosquitto_tls_opts_set(client, 1, nullptr, nullptr);
    }
    if (rc == MOSQ_ERR_SUCCESS) {
        rc = mosquitto_tls_insecure_set(client, false);
    }
    return rc == MOSQ_ERR_SUCCESS ? std::string() : fmt::format("TLS settings refused: {}", mosquitto_strerror(rc));
}

void DeviceConnection::Destroy() {
    _loop.Remove(_id);
    mosquitto_destroy(_mosq);
    _mosq = nullptr;
    _phase = Phase::Idle;
}

std::string DeviceConnection::ErrorText(int rc, int savedErrno) const {
    if (rc == MOSQ_ERR_ERRNO) {
        return savedErrno == 0 ? std::string("the connection was closed") : std::strerror(savedErrno);
    }
    if (rc == MOSQ_ERR_EAI) {
        return fmt::format("the host name \"{}\" cannot be resolved", _broker.address.host);
    }
    if (rc == MOSQ_ERR_TLS) {
        return TlsErrorText();
    }
    return mosquitto_strerror(rc);
}

// The library logs the TLS library's reason ("OpenSSL Error[0]: error:0A000086:SSL
// routines::certificate verify failed"); said as the user can act on it.
std::string DeviceConnection::TlsErrorText() const {
    std::string reason = _lastLibraryError;
    if (auto colons = reason.rfind("::"); colons != std::string::npos) {
        reason = reason.substr(colons + 2);
    }
    if (reason.empty()) {
        reason = "no reason given";
    }
    if (reason.find("certificate verify failed") != std::string::npos) {
        return fmt::format("TLS handshake failed: certificate not trusted: {}; the broker's certificate must be "
                           "signed by {} and name \"{}\"",
                           reason, _broker.caFile.empty() ? "a CA of the system" : "the CA in " + _broker.caFile,
                           _broker.address.host);
    }
    return "TLS handshake failed: " + reason;
}

void DeviceConnection::Attempt() {
    _phase = Phase::Connecting;
    _sawWritable = false;
    _socketError.clear();
    _due = std::chrono::steady_clock::now() + ConnectTimeout;
    _lastLibraryError.clear();
    _inLibrary = true;
    errno = 0;
    int rc = _attempted ? mosquitto_reconnect_async(_mosq)
                        : mosquitto_connect_async(_mosq, _broker.address.host.c_str(), _broker.address.port,
                                                  KeepAliveSeconds);
    int savedErrno = errno;
    _inLibrary = false;
    _attempted = true;
    if (rc != MOSQ_ERR_SUCCESS) {
        Failed(ErrorText(rc, savedErrno), rc == MOSQ_ERR_TLS ? Cause::Tls : Cause::Network);
    }
}

void DeviceConnection::Failed(const std::string& why, Cause cause) {
    if (cause != _reported) {
        // One report per outage and kind of cause (a socket that resets or closes early is one kind);
        // the retries after it are quiet.
        _sink.Emit(Events::ConnectFailed(_setup.deviceId, fmt::format("{}: {}", _broker.address.ToString(), why)));
        _reported = cause;
    }
    Retry();
}

void DeviceConnection::Lost() {
    _sink.Emit(Events::Disconnected(_setup.deviceId, "lost"));
    _retry = FirstRetry;
    Retry();
}

void DeviceConnection::Retry() {
    auto spread = std::uniform_int_distribution<long>(-_retry.count() / 4, _retry.count() / 4)(_jitter);
    _due = std::chrono::steady_clock::now() + _retry + std::chrono::milliseconds(spread);
    _retry = std::min<std::chrono::milliseconds>(_retry * 2, MaxRetry);
    _phase = Phase::Waiting;
    SetState(LinkState::Connecting);
}

void DeviceConnection::Trouble(int rc, int savedErrno) {
    switch (_phase) {
    case Phase::Connecting:
        if (_broker.tls && (_sawWritable || !_lastLibraryError.empty())) {
            // Connected, then closed before CONNACK: the handshake's doing. The TLS library's reason
            // beats the reset that follows it, when it got to read it (a broker that wants a client
            // certificate sends an alert, then closes).
            Failed(!_lastLibraryError.empty()
                       ? TlsErrorText()
                       : "the broker closed the connection in or right after the TLS handshake; if it asks "
                         "for a client certificate, give --broker-cert and --broker-key",
                   Cause::Tls);
        } else {
            Failed(!_socketError.empty() ? _socketError : ErrorText(rc, savedErrno),
                   rc == MOSQ_ERR_TLS ? Cause::Tls : Cause::Network);
        }
        break;
    case Phase::Online:
        Lost();
        break;
    case Phase::Closing:
        _finishing = true;
        break;
    default:
        break; // already handled by the disconnect callback
    }
}

void DeviceConnection::Ready(bool readable, bool writable, bool failed) {
    if (_mosq == nullptr) {
        return;
    }
    if (writable && _phase == Phase::Connecting) {
        _sawWritable = true;
    }
    if (failed && _phase == Phase::Connecting) {
        int error = 0;
        socklen_t size = sizeof error;
        if (::getsockopt(mosquitto_socket(_mosq), SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error != 0) {
            _socketError = std::strerror(error); // read once: SO_ERROR clears it
        }
    }
    _inLibrary = true;
    errno = 0;
    // Read also on a writable socket: a TLS handshake moves on in the read call.
    int rc = (readable || writable || failed) ? mosquitto_loop_read(_mosq, 1) : MOSQ_ERR_SUCCESS;
    if (rc == MOSQ_ERR_SUCCESS && !_finishing && mosquitto_socket(_mosq) >= 0) {
        rc = mosquitto_loop_write(_mosq, 1);
    }
    int savedErrno = errno;
    _inLibrary = false;
    if (rc != MOSQ_ERR_SUCCESS) {
        Trouble(rc, savedErrno);
    }
    Settle();
}

void DeviceConnection::Tick(NetworkLoop::TimePoint now) {
    if (_mosq == nullptr) {
        return;
    }
    switch (_phase) {
    case Phase::Waiting:
        if (now >= _due) {
            Attempt();
        }
        break;
    case Phase::Connecting:
        if (now >= _due) {
            Failed(fmt::format("no answer within {} s", ConnectTimeout.count()), Cause::Network);
        } else if (_sawWritable) {
            Ready(true, true, false); // a handshake that waits to write
            return;
        }
        break;
    case Phase::Online:
        if (now >= _nextMisc) {
            _nextMisc = now + MiscPeriod;
            _inLibrary = true;
            errno = 0;
            int rc = mosquitto_loop_misc(_mosq);
            int savedErrno = errno;
            _inLibrary = false;
            if (rc != MOSQ_ERR_SUCCESS) {
                Trouble(rc, savedErrno);
            }
        }
        break;
    case Phase::Closing:
        if (now >= _due) {
            _finishing = true;
        }
        break;
    case Phase::Idle:
        break;
    }
    Settle();
}

void DeviceConnection::Flush() {
    _inLibrary = true;
    errno = 0;
    int rc = mosquitto_loop_write(_mosq, 1);
    int savedErrno = errno;
    _inLibrary = false;
    if (rc != MOSQ_ERR_SUCCESS) {
        Trouble(rc, savedErrno);
    }
    Settle();
}

// After every call into the library: finish a stop it completed, and watch the socket it now has.
// While connecting, writing is watched until the socket first turns writable (the TCP connect is
// done); after that only while the library has something queued, except during a TLS handshake,
// which moves on when the broker answers (and on the tick).
void DeviceConnection::Settle() {
    if (_finishing) {
        Finish();
        return;
    }
    if (_mosq == nullptr) {
        return;
    }
    if (_phase == Phase::Waiting || _phase == Phase::Idle) {
        _loop.Watch(_id, -1, false); // a failed socket the library keeps would report itself forever
        return;
    }
    bool write = _phase == Phase::Connecting ? !_sawWritable || (!_broker.tls && mosquitto_want_write(_mosq))
                                             : mosquitto_want_write(_mosq);
    _loop.Watch(_id, mosquitto_socket(_mosq), write);
}

void DeviceConnection::OnConnect(mosquitto* client, void* self, int rc) {
    auto* c = static_cast<DeviceConnection*>(self);
    if (rc != 0) {
        c->Failed(mosquitto_connack_string(rc), Cause::Refused);
        return;
    }
    for (const auto& filter : c->_setup.subscriptions) {
        mosquitto_subscribe(client, nullptr, filter.c_str(), 0);
    }
    c->_phase = Phase::Online;
    c->_retry = FirstRetry;
    c->_reported = Cause::None;
    c->_nextMisc = std::chrono::steady_clock::now() + MiscPeriod;
    c->SetState(LinkState::Online);
    c->_sink.Emit(Events::Connected(c->_setup.deviceId));
    c->_listener.Connected();
}

void DeviceConnection::OnDisconnect(mosquitto*, void* self, int rc) {
    auto* c = static_cast<DeviceConnection*>(self);
    c->Trouble(rc, 0);
}

void DeviceConnection::OnPublish(mosquitto* client, void* self, int mid) {
    auto* c = static_cast<DeviceConnection*>(self);
    if (c->_phase == Phase::Closing && mid == c->_goodbyeMid) {
        // Acknowledged: everything published before it has reached the broker too.
        mosquitto_disconnect(client);
    }
}

void DeviceConnection::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* c = static_cast<DeviceConnection*>(self);
    std::string_view payload;
    if (message->payloadlen > 0) {
        payload = std::string_view(static_cast<const char*>(message->payload),
                                   static_cast<std::size_t>(message->payloadlen));
    }
    c->_listener.Received(message->topic, payload);
}

void DeviceConnection::OnLog(mosquitto*, void* self, int level, const char* text) {
    if ((level & MOSQ_LOG_ERR) != 0 && text != nullptr) {
        static_cast<DeviceConnection*>(self)->_lastLibraryError = text;
    }
}

std::string DeviceConnection::PublishHere(const std::string& topic, std::string_view payload, int qos, int* mid) {
    if (_mosq == nullptr || _phase != Phase::Online) {
        return NotConnected();
    }
    int rc = mosquitto_publish(_mosq, mid, topic.c_str(), static_cast<int>(payload.size()), payload.data(), qos,
                               false);
    if (rc != MOSQ_ERR_SUCCESS) {
        return fmt::format("{}: publishing {} failed: {}", _setup.deviceId, topic, mosquitto_strerror(rc));
    }
    if (!_inLibrary) {
        Flush();
    }
    return {};
}

std::string DeviceConnection::Publish(const std::string& topic, std::string_view payload, int qos) {
    if (_loop.InLoopThread()) {
        return PublishHere(topic, payload, qos, nullptr);
    }
    std::string result;
    _loop.Call([&] { result = PublishHere(topic, payload, qos, nullptr); });
    return result;
}

bool DeviceConnection::Drop() {
    bool dropped = false;
    _loop.Call([&] {
        if (_mosq == nullptr) {
            return;
        }
        // Closing the socket under the client makes the broker see EOF now, without a DISCONNECT, so it
        // publishes the will at once instead of after the keep-alive runs out.
        int fd = mosquitto_socket(_mosq);
        _loop.Watch(_id, -1, false);
        if (fd >= 0) {
            ::shutdown(fd, SHUT_RDWR);
        }
        Destroy();
        _sink.Emit(Events::Disconnected(_setup.deviceId, "dropped"));
        SetState(LinkState::Dropped, false);
        dropped = true;
    });
    return dropped;
}

void DeviceConnection::BeginStop() {
    {
        std::lock_guard lock(_stateMutex);
        if (!_running) {
            return;
        }
    }
    _loop.Post([this] {
        if (_mosq == nullptr || _phase == Phase::Closing) {
            return;
        }
        _wasOnlineAtStop = _phase == Phase::Online;
        if (!_wasOnlineAtStop) {
            _finishing = true;
        } else {
            PublishGoodbye();
        }
        Settle();
    });
}

void DeviceConnection::PublishGoodbye() {
    _due = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    // QoS 1: once acknowledged, everything published before it has reached the broker too.
    const std::string_view none("\0", 1);
    std::string error = PublishHere(_setup.willTopic, none, 1, &_goodbyeMid);
    _phase = Phase::Closing;
    if (error.empty()) {
        _sink.Emit(Events::Published(_setup.deviceId, _setup.willTopic, none));
    } else {
        _finishing = true;
    }
}

void DeviceConnection::Finish() {
    _finishing = false;
    Destroy();
    if (_wasOnlineAtStop) {
        _sink.Emit(Events::Disconnected(_setup.deviceId, "stopped"));
    }
    SetState(LinkState::Stopped, false); // last: WaitStopped may return and the owner go
}

void DeviceConnection::WaitStopped() {
    std::unique_lock lock(_stateMutex);
    _stateChanged.wait(lock, [this] { return !_running; });
}

void DeviceConnection::Stop() {
    BeginStop();
    WaitStopped();
}

} // namespace NubixSim
