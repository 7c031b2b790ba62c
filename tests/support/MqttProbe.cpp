/*
 * Turns libmosquitto's asynchronous callbacks into blocking calls that a test can make in
 * sequence. The library's network thread runs the static callbacks, which find the probe through
 * the user pointer, update its state under _mutex and then signal _changed. Test threads sleep on
 * that one condition variable, each with its own predicate, so any state change wakes all waiters
 * and each rechecks its condition. Subscribe and publish calls are matched to their
 * acknowledgements by message id. Code must not hold _mutex while calling Subscribe, Publish or
 * stopping the loop, since those paths need the mutex themselves.
 */
#include "support/MqttProbe.h"

#include <mosquitto.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <stdexcept>

namespace Testing {
namespace {

// The exception texts spell out "5 s", so they have to change together with this value.
constexpr auto AckTimeout = std::chrono::seconds(5);

void InitLibraryOnce() {
    static std::once_flag once;
    std::call_once(once, [] { mosquitto_lib_init(); });
}

// A broker drops the older connection when a second client uses the same id. The process id
// separates test processes and the counter separates probes within one, e.g. probe-4711-0, then
// probe-4711-1.
std::string UniqueClientId() {
    static std::atomic<int> counter{0};
    return "probe-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

} // namespace

MqttProbe::MqttProbe(int port, std::string clientId, const std::string& user, const std::string& password)
    : _clientId(clientId.empty() ? UniqueClientId() : std::move(clientId)) {
    InitLibraryOnce();
    // The true asks for a clean session, and passing this makes the probe's address the self
    // argument of every callback, so the object must stay where it is.
    _client = mosquitto_new(_clientId.c_str(), true, this);
    if (_client == nullptr) {
        throw std::runtime_error("MqttProbe: mosquitto_new failed for client id '" + _clientId + "'");
    }
    mosquitto_int_option(_client, MOSQ_OPT_TCP_NODELAY, 1);
    mosquitto_connect_callback_set(_client, &MqttProbe::OnConnect);
    mosquitto_disconnect_callback_set(_client, &MqttProbe::OnDisconnect);
    mosquitto_subscribe_callback_set(_client, &MqttProbe::OnSubscribe);
    mosquitto_publish_callback_set(_client, &MqttProbe::OnPublish);
    mosquitto_message_callback_set(_client, &MqttProbe::OnMessage);
    mosquitto_reconnect_delay_set(_client, 1, 1, false);
    if (!user.empty())
        mosquitto_username_pw_set(_client, user.c_str(), password.c_str());

    int rc = mosquitto_connect(_client, "127.0.0.1", port, 5);
    if (rc == MOSQ_ERR_SUCCESS) {
        // From here on callbacks run on another thread, so the state shared with them is touched
        // only under _mutex. The loop also has to run for the CONNACK to be read at all.
        rc = mosquitto_loop_start(_client);
    }
    if (rc != MOSQ_ERR_SUCCESS) {
        mosquitto_destroy(_client);
        throw std::runtime_error("MqttProbe: cannot connect to 127.0.0.1:" + std::to_string(port) + ": " +
                                 mosquitto_strerror(rc));
    }
    std::unique_lock lock(_mutex);
    // _connectResult starts at -1 and OnConnect stores a code of 0 or more, so a non-negative
    // value means the broker has answered, whether it accepted or refused.
    bool answered = _changed.wait_for(lock, AckTimeout, [this] { return _connectResult >= 0; });
    if (!answered || _connectResult != 0) {
        std::string why = answered ? mosquitto_connack_string(_connectResult) : "no CONNACK within 5 s";
        // Stopping the loop waits for the network thread, which may be in a callback that needs
        // _mutex; keeping the lock would deadlock. The cleanup is done by hand because a
        // constructor that throws never gets its destructor run.
        lock.unlock();
        mosquitto_disconnect(_client);
        mosquitto_loop_stop(_client, true);
        mosquitto_destroy(_client);
        throw std::runtime_error("MqttProbe: connect to 127.0.0.1:" + std::to_string(port) +
                                 " failed: " + why);
    }
}

MqttProbe::~MqttProbe() {
    mosquitto_disconnect(_client);
    // Without force this joins the thread, which ends only because the disconnect was requested
    // first. Destroying the client must come last, when no callback can still use it.
    mosquitto_loop_stop(_client, false);
    mosquitto_destroy(_client);
}

void MqttProbe::OnConnect(mosquitto* client, void* self, int rc) {
    auto* probe = static_cast<MqttProbe*>(self);
    std::vector<std::string> filters;
    {
        std::lock_guard lock(probe->_mutex);
        // Copied so that the subscribe calls below run without the lock, while a test thread may
        // be appending to _filters.
        filters = probe->_filters;
    }
    // Clean sessions forget subscriptions; renew them after a reconnect. The SUBACKs come on this same
    // thread, after this callback, so the pending set is complete before any of them arrives.
    std::set<int> pending;
    // A refused connection renews nothing; neither does the first connect, as no filter has been
    // recorded yet.
    for (const auto& filter : rc == 0 ? filters : std::vector<std::string>{}) {
        int mid = 0;
        if (mosquitto_subscribe(client, &mid, filter.c_str(), 1) == MOSQ_ERR_SUCCESS) {
            pending.insert(mid);
        }
    }
    {
        std::lock_guard lock(probe->_mutex);
        probe->_connectResult = rc;
        probe->_connected = rc == 0;
        // Set in the same locked section as _connected, so WaitConnected cannot see the new
        // connection with the old pending set. Ids left from a broken connection are dropped here.
        probe->_renewing = std::move(pending);
    }
    probe->_changed.notify_all();
}

void MqttProbe::OnDisconnect(mosquitto*, void* self, int) {
    auto* probe = static_cast<MqttProbe*>(self);
    {
        std::lock_guard lock(probe->_mutex);
        probe->_connected = false;
    }
    probe->_changed.notify_all();
}

void MqttProbe::OnSubscribe(mosquitto*, void* self, int mid, int, const int*) {
    auto* probe = static_cast<MqttProbe*>(self);
    {
        std::lock_guard lock(probe->_mutex);
        // An id that belongs to a renewal is consumed here; any other goes to _subacked, where
        // Subscribe waits for it.
        if (probe->_renewing.erase(mid) == 0) {
            probe->_subacked.insert(mid);
        }
    }
    probe->_changed.notify_all();
}

void MqttProbe::OnPublish(mosquitto*, void* self, int mid) {
    auto* probe = static_cast<MqttProbe*>(self);
    {
        std::lock_guard lock(probe->_mutex);
        probe->_published.insert(mid);
    }
    probe->_changed.notify_all();
}

void MqttProbe::OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
    auto* probe = static_cast<MqttProbe*>(self);
    ProbeMessage m;
    m.topic = message->topic;
    // An empty message leaves payload as an empty string. The bytes are copied because the library
    // frees the message after the callback returns.
    if (message->payloadlen > 0) {
        m.payload.assign(static_cast<const char*>(message->payload),
                         static_cast<size_t>(message->payloadlen));
    }
    {
        std::lock_guard lock(probe->_mutex);
        if (!probe->_syncTopic.empty() && m.topic == probe->_syncTopic) {
            // Overlapping filters may deliver a marker twice; only the latest number counts.
            probe->_syncsSeen = std::max(probe->_syncsSeen, std::atoi(m.payload.c_str()));
        } else {
            probe->_messages.push_back(std::move(m));
        }
    }
    probe->_changed.notify_all();
}

// The callbacks store ids in a set, so an acknowledgement that arrives before this wait begins is
// still found. The id is erased afterwards because MQTT ids are 16-bit and get reused; a stale
// entry would satisfy a later call at once.
bool MqttProbe::WaitMid(std::set<int>& done, int mid, std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    bool ok = _changed.wait_for(lock, timeout, [&] { return done.count(mid) > 0; });
    done.erase(mid);
    return ok;
}

void MqttProbe::Subscribe(const std::string& filter) {
    int mid = 0;
    // Recorded first so a reconnect racing with this call renews it too.
    {
        std::lock_guard lock(_mutex);
        _filters.push_back(filter);
    }
    int rc = mosquitto_subscribe(_client, &mid, filter.c_str(), 1);
    if (rc != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("MqttProbe: subscribe to '" + filter +
                                 "' failed: " + mosquitto_strerror(rc));
    }
    if (!WaitMid(_subacked, mid, AckTimeout)) {
        throw std::runtime_error("MqttProbe: no SUBACK for '" + filter + "' within 5 s");
    }
}

void MqttProbe::PublishBytes(const std::string& topic, const void* data, int size, int qos, bool retain) {
    int mid = 0;
    int rc = mosquitto_publish(_client, &mid, topic.c_str(), size, data, qos, retain);
    if (rc != MOSQ_ERR_SUCCESS) {
        throw std::runtime_error("MqttProbe: publish to '" + topic + "' failed: " + mosquitto_strerror(rc));
    }
    if (!WaitMid(_published, mid, AckTimeout)) {
        throw std::runtime_error("MqttProbe: publish to '" + topic + "' not completed within 5 s");
    }
}

void MqttProbe::Publish(const std::string& topic, const std::string& payload, int qos, bool retain) {
    PublishBytes(topic, payload.data(), static_cast<int>(payload.size()), qos, retain);
}

void MqttProbe::Publish(const std::string& topic, const std::vector<std::uint8_t>& payload, int qos,
                        bool retain) {
    PublishBytes(topic, payload.data(), static_cast<int>(payload.size()), qos, retain);
}

std::vector<ProbeMessage> MqttProbe::Messages() const {
    std::lock_guard lock(_mutex);
    return _messages;
}

bool MqttProbe::WaitFor(const std::function<bool(const std::vector<ProbeMessage>&)>& predicate,
                        std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    // The predicate runs with _mutex held, so it must look only at its argument: calling
    // Messages() or Count() from it would deadlock. It is tested before the first sleep, so
    // messages already recorded count.
    return _changed.wait_for(lock, timeout, [&] { return predicate(_messages); });
}

bool MqttProbe::WaitForTopic(const std::string& topic, std::chrono::milliseconds timeout) {
    return WaitFor(
        [&](const std::vector<ProbeMessage>& messages) {
            for (const auto& m : messages) {
                if (m.topic == topic) {
                    return true;
                }
            }
            return false;
        },
        timeout);
}

std::size_t MqttProbe::Count(const std::string& topic) const {
    std::lock_guard lock(_mutex);
    std::size_t n = 0;
    for (const auto& m : _messages) {
        n += m.topic == topic ? 1 : 0;
    }
    return n;
}

// The timeout covers only the final wait; the first call's subscription and each publish have
// their own 5 s limit and throw when it passes.
bool MqttProbe::Sync(std::chrono::milliseconds timeout, int qos) {
    bool subscribed = false;
    int marker = 0;
    {
        std::lock_guard lock(_mutex);
        subscribed = !_syncTopic.empty();
        // Numbers only grow, so a late marker from a call that timed out cannot satisfy a newer
        // one: if call 1 gave up, call 2 waits for _syncsSeen >= 2 and an arriving "1" is not
        // enough.
        marker = ++_syncsSent;
    }
    if (!subscribed) {
        const std::string topic = "probe-sync/" + _clientId;
        {
            std::lock_guard lock(_mutex);
            // Set before subscribing, so OnMessage can already tell markers from recorded
            // messages. The lock ends here because Subscribe takes it again.
            _syncTopic = topic;
        }
        Subscribe(topic);
    }
    Publish(_syncTopic, std::to_string(marker), qos);
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [&] { return _syncsSeen >= marker; });
}

void MqttProbe::Clear() {
    std::lock_guard lock(_mutex);
    // Filters and marker numbers stay, so subscriptions and Sync go on working.
    _messages.clear();
}

bool MqttProbe::Connected() const {
    std::lock_guard lock(_mutex);
    return _connected;
}

bool MqttProbe::WaitConnected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(_mutex);
    return _changed.wait_for(lock, timeout, [this] { return _connected && _renewing.empty(); });
}

} // namespace Testing
