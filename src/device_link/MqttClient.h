#pragma once

#include "device_link/MqttToken.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace Nubix {

// The link's MQTT 3.1.1 client: the client library's asynchronous C interface, with its operations as
// tokens. Not its C++ wrapper: per publish the wrapper makes a message object, a token and an entry in a
// list of pending tokens, and its completion callback takes them down again, on the library's one send
// thread, which is what bounds a burst. Here a plain publish allocates nothing of its own and completes as
// two counters. All calls may come from any thread; the caller serialises those that send (see MQTTHandler).
class MqttClient {
public:
    struct ConnectOptions {
        int keepAliveSeconds = 60;
        std::chrono::seconds connectTimeout{5};
        std::string willTopic;
        std::string willMessage;
        // Login, none while username is empty.
        std::string username;
        std::string password;
        // TLS (the client must have been made for an "ssl://" address): the server's certificate is
        // checked against caFile (the system's store if empty), and its name against the host.
        bool tls = false;
        std::string caFile;
        std::string certFile;
        std::string keyFile;
    };
    // Called on the client library's threads, which hold the library's own lock meanwhile: a handler must
    // never wait for a lock that is held while calling into a client.
    using MessageHandler = std::function<void(std::string_view topic, std::span<const std::uint8_t> payload)>;
    // `cause` is empty when the library gives none.
    using LostHandler = std::function<void(const std::string& cause)>;

    // A clean session without persistence, refusing publishes while disconnected and beyond `bufferSize`
    // waiting in the library. Every publish, once written or failed, counts in `finished`; a failed one also
    // in `failed`; both must outlive the client. Throws MqttError if the client cannot be created.
    MqttClient(const std::string& serverUri, const std::string& clientId, int bufferSize,
               std::atomic<std::uint64_t>& finished, std::atomic<std::uint64_t>& failed);
    // Closes the connection without a word (the broker publishes the will) and waits for no operation.
    ~MqttClient();
    MqttClient(const MqttClient&) = delete;
    MqttClient& operator=(const MqttClient&) = delete;

    // Makes the client library's one-time setup (the TLS library's, milliseconds) now, on the calling
    // thread, so that a connect thread that shutdown joins is not the one to take it. Thread-safe.
    static void PrepareLibrary();
    // For the process's end: from now on destroying the last client leaves the library's two threads
    // running (the exit ends them) instead of stopping them, which sleeps in 100 ms steps. Not before:
    // while they run idle, a new connect waits for the receive thread's next one-second cycle.
    static void KeepLibraryUntilExit();

    // Before the first Connect.
    void SetHandlers(MessageHandler onMessage, LostHandler onLost);

    // Each throws MqttError when the library refuses the operation at once; a later failure comes through
    // the token. The library may never complete a token whose connection drops meanwhile.
    std::shared_ptr<MqttToken> Connect(const ConnectOptions& options);
    std::shared_ptr<MqttToken> Subscribe(std::span<const char* const> filters, std::span<const int> qos);
    // Closes the connection cleanly, at once.
    std::shared_ptr<MqttToken> Disconnect();

    // Returns the library's code: MQTTASYNC_SUCCESS once handed over. With `token`, the publish can be
    // waited for; without, it costs no allocation here.
    int Publish(const std::string& topic, const void* data, std::size_t size, int qos, bool retain,
                std::shared_ptr<MqttToken>* token = nullptr);

    bool IsConnected() const;
    // What the TLS library said about the last failed handshake, taken out (empty if nothing).
    std::string TakeTlsError();

    // A return code as the logs show it.
    static std::string ErrorText(int code);

private:
    struct Pending;
    // The library's callbacks; they reach the client's private parts.
    struct Callbacks;

    // Registers the operation before the library can complete it; the library gets the returned context.
    Pending* Track(std::shared_ptr<MqttToken> token, bool publish, int filters);
    // The library completed it (or refused it at once): hands back the token, untracked.
    std::shared_ptr<MqttToken> Untrack(Pending* pending);
    // Tracks a new token and calls `hand` with its context to pass it to the library; throws if refused.
    std::shared_ptr<MqttToken> Start(int filters, const std::function<int(void* context)>& hand);

    void* _handle = nullptr;
    std::atomic<std::uint64_t>& _finished;
    std::atomic<std::uint64_t>& _failed;
    MessageHandler _onMessage;
    LostHandler _onLost;
    // The will outlives the connect that names it.
    ConnectOptions _connectOptions;
    std::mutex _tlsErrorMutex;
    std::string _tlsError;

    // Operations handed to the library and not yet completed. The library's callbacks get a Pending as
    // their context and come through here, so an operation it never completes is freed with the client.
    std::mutex _pendingMutex;
    std::unordered_map<Pending*, std::unique_ptr<Pending>> _pending;
};

} // namespace Nubix
