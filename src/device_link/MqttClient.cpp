/*
 * Wraps one client of the asynchronous C library and turns its callbacks into tokens, counters and
 * two handlers. Connect, Subscribe and Disconnect go through Start, which registers a Pending,
 * gives its address to the library as context and takes it back on refusal; a publish with a token
 * does the same itself. Succeeded or Failed later removes the Pending and completes the token. A
 * publish without a token carries the client as context and just moves the counters. SetHandlers
 * comes before Connect, and two process-wide atomics decide whether the library's threads outlast
 * the last client.
 */
#include "device_link/MqttClient.h"

#include "device_link/MqttError.h"
#include "engine/core/support/Errors.h"

#include <MQTTAsync.h>

#include <atomic>
#include <utility>
#include <vector>

namespace Nubix {

namespace {

// The member is a void* so that MqttClient.h need not include the library's header.
MQTTAsync Handle(void* handle) {
    return static_cast<MQTTAsync>(handle);
}

// The form the library's C++ wrapper gave its errors, which the logs have always shown.
std::string FormatError(int code, const char* message) {
    // The library's own message wins; a null or empty one falls back to its text for the code, so
    // code -3 without a message gives "MQTT error [-3]: " and the text for -3.
    const char* text = message != nullptr && *message != '\0' ? message : MQTTAsync_strerror(code);
    return "MQTT error [" + std::to_string(code) + "]: " + (text != nullptr ? text : "unknown error");
}

// Covers refusals at the call itself; a failure after the library accepted the operation arrives
// in Callbacks::Failed instead.
void ThrowIfRefused(int rc) {
    if (rc != MQTTASYNC_SUCCESS)
        throw MqttError(rc, FormatError(rc, nullptr));
}

} // namespace

// Context of one operation with a token. The client's _pending map owns it and Untrack frees it,
// so a callback copies what it needs first.
struct MqttClient::Pending {
    MqttClient* client;
    std::shared_ptr<MqttToken> token;
    // Tells the shared callbacks whether to move the publish counters; connect, subscribe and
    // disconnect leave them alone.
    bool publish;
    // For a subscription: how many filters it asked for.
    int filters;
};

// The context type differs: Succeeded and Failed get a Pending, the others the MqttClient.
// Registering one with the wrong context would make its cast read the wrong object.
struct MqttClient::Callbacks {
    // The TLS library's error queue, line by line, during a failed handshake; the first line names the
    // cause.
    static int TlsError(const char* text, std::size_t length, void* context) {
        auto* client = static_cast<MqttClient*>(context);
        std::lock_guard lock(client->_tlsErrorMutex);
        // Later lines are dropped until TakeTlsError() empties the text, so take one handshake's
        // cause before the next attempt.
        if (client->_tlsError.empty())
            client->_tlsError.assign(text, length);
        return 1;
    }
    static void PublishDone(void* context, MQTTAsync_successData*) {
        static_cast<MqttClient*>(context)->_finished.fetch_add(1, std::memory_order_relaxed);
    }
    static void PublishFailed(void* context, MQTTAsync_failureData*) {
        auto* client = static_cast<MqttClient*>(context);
        // A failure counts in both: ten completed publishes with two failures give finished 10 and
        // failed 2. Relaxed order means another thread may briefly see one raised without the
        // other.
        client->_failed.fetch_add(1, std::memory_order_relaxed);
        client->_finished.fetch_add(1, std::memory_order_relaxed);
    }
    static void Succeeded(void* context, MQTTAsync_successData* data) {
        auto* pending = static_cast<Pending*>(context);
        MqttClient* client = pending->client;
        const bool publish = pending->publish;
        // The data lives only for this call.
        std::vector<int> granted;
        // The result is a union whose valid member depends on the filter count: one filter fills
        // qos, several fill qosList with one entry per filter. With 0 (connect, disconnect,
        // publish) the list stays empty.
        if (data != nullptr && pending->filters == 1)
            granted.push_back(data->alt.qos);
        else if (data != nullptr && pending->filters > 1 && data->alt.qosList != nullptr)
            granted.assign(data->alt.qosList, data->alt.qosList + pending->filters);
        // Frees the Pending, so client, publish and filters had to be read before this.
        std::shared_ptr<MqttToken> token = client->Untrack(pending);
        if (publish)
            client->_finished.fetch_add(1, std::memory_order_relaxed);
        token->Succeed(std::move(granted));
    }
    static void Failed(void* context, MQTTAsync_failureData* data) {
        auto* pending = static_cast<Pending*>(context);
        MqttClient* client = pending->client;
        const bool publish = pending->publish;
        // The library may give no failure data; the general failure code then stands in.
        const int code = data != nullptr ? data->code : MQTTASYNC_FAILURE;
        std::string text = FormatError(code, data != nullptr ? data->message : nullptr);
        std::shared_ptr<MqttToken> token = client->Untrack(pending);
        if (publish) {
            client->_failed.fetch_add(1, std::memory_order_relaxed);
            client->_finished.fetch_add(1, std::memory_order_relaxed);
        }
        token->Fail(code, std::move(text));
    }
    static int MessageArrived(void* context, char* topic, int topicLength, MQTTAsync_message* message) {
        auto* client = static_cast<MqttClient*>(context);
        // A length of 0 means a terminated string (the topic then holds no '\0').
        const std::string_view name = topicLength > 0
                                          ? std::string_view(topic, static_cast<std::size_t>(topicLength))
                                          : std::string_view(topic);
        const auto* bytes = static_cast<const std::uint8_t*>(message->payload);
        const auto size = static_cast<std::size_t>(message->payloadlen > 0 ? message->payloadlen : 0);
        // Both arguments are views into the library's buffers, freed right below, so the handler
        // must copy what it keeps.
        if (client->_onMessage)
            client->_onMessage(name, std::span<const std::uint8_t>(bytes, size));
        // Returning 1 tells the library that the message was taken, which leaves freeing both
        // message and topic to this callback; returning 0 would make it deliver the message again.
        MQTTAsync_freeMessage(&message);
        MQTTAsync_free(topic);
        return 1;
    }
    static void ConnectionLost(void* context, char* cause) {
        auto* client = static_cast<MqttClient*>(context);
        if (client->_onLost)
            client->_onLost(cause != nullptr ? std::string(cause) : std::string());
    }
};

namespace {

// Clients alive in the process, and whether the process is ending: once both, a keeper exists (both
// seq_cst, so that of a client made and the end declared at once, one sees the other).
std::atomic<int> LiveClients{0};
std::atomic<bool> KeepForExit{false};

// The library stops its threads when its last client is destroyed: one that is never connected nor
// destroyed keeps the count above zero.
void MakeExitKeeper() {
    // The static runs the creation once even with concurrent callers, and a failed attempt is not
    // repeated. The handle is dropped on purpose: nothing can destroy the keeper.
    static const bool kept = [] {
        MQTTAsync keeper = nullptr;
        return MQTTAsync_create(&keeper, "tcp://127.0.0.1:1", "lumora-exit-keeper", MQTTCLIENT_PERSISTENCE_NONE,
                                nullptr) == MQTTASYNC_SUCCESS;
    }();
    (void)kept;
}

} // namespace

void MqttClient::PrepareLibrary() {
    // The first client of the process sets the library up; a throwaway one, never connected, is
    // destroyed without waiting for any thread.
    static const bool prepared = [] {
        MQTTAsync throwaway = nullptr;
        if (MQTTAsync_create(&throwaway, "tcp://127.0.0.1:1", "lumora-prepare", MQTTCLIENT_PERSISTENCE_NONE,
                             nullptr) != MQTTASYNC_SUCCESS)
            return false;
        MQTTAsync_destroy(&throwaway);
        return true;
    }();
    (void)prepared;
}

void MqttClient::KeepLibraryUntilExit() {
    // Store first, then read the count; the constructor does the reverse. If a constructor still
    // reads false, its increment came before this store, so the count here is at least 1 and the
    // keeper is made.
    KeepForExit.store(true);
    if (LiveClients.load() > 0)
        MakeExitKeeper();
}

MqttClient::MqttClient(const std::string& serverUri, const std::string& clientId, int bufferSize,
                       std::atomic<std::uint64_t>& finished, std::atomic<std::uint64_t>& failed)
    : _finished(finished), _failed(failed) {
    MQTTAsync_createOptions options = MQTTAsync_createOptions_initializer;
    options.MQTTVersion = MQTTVERSION_3_1_1;
    // A publish without a connection is refused at once instead of being stored for the next one.
    options.sendWhileDisconnected = 0;
    options.maxBufferedMessages = bufferSize;
    MQTTAsync handle = nullptr;
    // Must precede the read of KeepForExit, or a client made while KeepLibraryUntilExit() runs
    // could be missed by both sides.
    LiveClients.fetch_add(1);
    if (KeepForExit.load())
        MakeExitKeeper();
    const int rc = MQTTAsync_createWithOptions(&handle, serverUri.c_str(), clientId.c_str(),
                                               MQTTCLIENT_PERSISTENCE_NONE, nullptr, &options);
    // The destructor does not run when a constructor throws, so the count is taken back here.
    if (rc != MQTTASYNC_SUCCESS)
        LiveClients.fetch_sub(1);
    ThrowIfRefused(rc);
    _handle = handle;
}

MqttClient::~MqttClient() {
    MQTTAsync handle = Handle(_handle);
    // Comes before the map is cleared, so the library is done with the contexts when they are
    // freed, and outside _pendingMutex, which a callback arriving meanwhile would need in Untrack.
    MQTTAsync_destroy(&handle);
    LiveClients.fetch_sub(1);
    // Operations the library never completed go with the client.
    std::lock_guard lock(_pendingMutex);
    _pending.clear();
}

void MqttClient::SetHandlers(MessageHandler onMessage, LostHandler onLost) {
    // The callbacks read both handlers without a lock, so they are in place before the library
    // learns of them.
    _onMessage = std::move(onMessage);
    _onLost = std::move(onLost);
    ThrowIfRefused(MQTTAsync_setCallbacks(Handle(_handle), this, &Callbacks::ConnectionLost,
                                          &Callbacks::MessageArrived, nullptr));
}

MqttClient::Pending* MqttClient::Track(std::shared_ptr<MqttToken> token, bool publish, int filters) {
    auto pending = std::make_unique<Pending>(Pending{this, std::move(token), publish, filters});
    // Taken before the move empties the unique_ptr. The object stays at this address when the map
    // grows, so it serves as both key and library context.
    Pending* context = pending.get();
    std::lock_guard lock(_pendingMutex);
    _pending.emplace(context, std::move(pending));
    return context;
}

std::shared_ptr<MqttToken> MqttClient::Untrack(Pending* pending) {
    std::unique_ptr<Pending> owned;
    {
        // The lock covers just the map; the Pending is freed on return, after the lock is
        // released.
        std::lock_guard lock(_pendingMutex);
        auto found = _pending.find(pending);
        ENGINE_ASSERT(found != _pending.end(), "the client library completed an operation twice");
        owned = std::move(found->second);
        _pending.erase(found);
    }
    return std::move(owned->token);
}

std::shared_ptr<MqttToken> MqttClient::Start(int filters, const std::function<int(void* context)>& hand) {
    auto token = std::make_shared<MqttToken>();
    // Tracked before the hand-over because the library may complete the operation on its own
    // thread before hand returns.
    Pending* pending = Track(token, false, filters);
    const int rc = hand(pending);
    if (rc != MQTTASYNC_SUCCESS) {
        // No callback follows a refusal, so the entry would otherwise stay until the client is
        // destroyed.
        Untrack(pending);
        ThrowIfRefused(rc);
    }
    return token;
}

std::shared_ptr<MqttToken> MqttClient::Connect(const ConnectOptions& options) {
    // The C structures below hold bare pointers into these strings, so they point into the member
    // copy, not the caller's argument.
    _connectOptions = options;
    MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
    will.topicName = _connectOptions.willTopic.c_str();
    will.message = _connectOptions.willMessage.c_str();
    will.qos = 0;
    will.retained = 0;

    MQTTAsync_connectOptions connect = MQTTAsync_connectOptions_initializer;
    connect.MQTTVersion = MQTTVERSION_3_1_1;
    connect.cleansession = 1;
    connect.keepAliveInterval = options.keepAliveSeconds;
    connect.connectTimeout = static_cast<int>(options.connectTimeout.count());
    // The library does not reconnect by itself; another attempt takes another call to Connect.
    connect.automaticReconnect = 0;
    connect.will = _connectOptions.willTopic.empty() ? nullptr : &will;
    // MQTT 3.1.1 allows no password without a user name, so a password alone is not passed on.
    if (!_connectOptions.username.empty()) {
        connect.username = _connectOptions.username.c_str();
        connect.password = _connectOptions.password.c_str();
    }
    // Declared outside the branch because connect.ssl points to it until the call inside Start
    // returns.
    MQTTAsync_SSLOptions ssl = MQTTAsync_SSLOptions_initializer;
    if (_connectOptions.tls) {
        const auto orNull = [](const std::string& path) { return path.empty() ? nullptr : path.c_str(); };
        ssl.trustStore = orNull(_connectOptions.caFile);
        ssl.keyStore = orNull(_connectOptions.certFile);
        ssl.privateKey = orNull(_connectOptions.keyFile);
        ssl.enableServerCertAuth = 1;
        // The server's name (or address) must match its certificate.
        ssl.verify = 1;
        ssl.sslVersion = MQTT_SSL_VERSION_DEFAULT;
        ssl.ssl_error_cb = &Callbacks::TlsError;
        ssl.ssl_error_context = this;
        connect.ssl = &ssl;
    }
    connect.onSuccess = &Callbacks::Succeeded;
    connect.onFailure = &Callbacks::Failed;
    // Start runs the lambda before it returns, so capturing the local structures by reference
    // holds; the context exists only once Start has tracked the operation.
    return Start(0, [&](void* context) {
        connect.context = context;
        return MQTTAsync_connect(Handle(_handle), &connect);
    });
}

std::shared_ptr<MqttToken> MqttClient::Subscribe(std::span<const char* const> filters, std::span<const int> qos) {
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    response.onSuccess = &Callbacks::Succeeded;
    response.onFailure = &Callbacks::Failed;
    // The library reads this many entries from both arrays, so qos needs at least one per filter.
    // Succeeded uses the same count to read the granted levels.
    const int count = static_cast<int>(filters.size());
    return Start(count, [&](void* context) {
        response.context = context;
        // The library copies the filters; it only declares them writable.
        return MQTTAsync_subscribeMany(Handle(_handle), count, const_cast<char* const*>(filters.data()),
                                       qos.data(), &response);
    });
}

std::shared_ptr<MqttToken> MqttClient::Disconnect() {
    MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
    // Nothing the link sends waits for an answer: close at once.
    options.timeout = 0;
    options.onSuccess = &Callbacks::Succeeded;
    options.onFailure = &Callbacks::Failed;
    return Start(0, [&](void* context) {
        options.context = context;
        return MQTTAsync_disconnect(Handle(_handle), &options);
    });
}

int MqttClient::Publish(const std::string& topic, const void* data, std::size_t size, int qos, bool retain,
                        std::shared_ptr<MqttToken>* token) {
    static constexpr char Empty = 0;
    // The caller's pointer may be null for an empty body; the library gets a valid address with
    // length 0, and the byte itself is not sent.
    if (size == 0)
        data = &Empty;
    MQTTAsync_responseOptions response = MQTTAsync_responseOptions_initializer;
    if (token != nullptr) {
        *token = std::make_shared<MqttToken>();
        response.onSuccess = &Callbacks::Succeeded;
        response.onFailure = &Callbacks::Failed;
        // As in Start, tracking comes before sending, since completion may overtake the return of
        // MQTTAsync_send.
        response.context = Track(*token, true, 0);
    } else {
        response.onSuccess = &Callbacks::PublishDone;
        response.onFailure = &Callbacks::PublishFailed;
        response.context = this;
    }
    const int rc = MQTTAsync_send(Handle(_handle), topic.c_str(), static_cast<int>(size), data, qos,
                                  retain ? 1 : 0, &response);
    // A refused publish gets no callback: the counters stay as they are, the caller's token is
    // emptied, and the code is returned rather than thrown.
    if (rc != MQTTASYNC_SUCCESS && token != nullptr) {
        Untrack(static_cast<Pending*>(response.context));
        token->reset();
    }
    return rc;
}

std::string MqttClient::TakeTlsError() {
    std::lock_guard lock(_tlsErrorMutex);
    // Reading and clearing under one lock means that a line arriving meanwhile is kept for the
    // next call, not lost.
    return std::exchange(_tlsError, std::string());
}

std::string MqttClient::ErrorText(int code) {
    return FormatError(code, nullptr);
}

bool MqttClient::IsConnected() const {
    // A snapshot: the connection can drop right after, so callers still have to handle a refused
    // Publish.
    return MQTTAsync_isConnected(Handle(_handle)) != 0;
}

} // namespace Nubix
