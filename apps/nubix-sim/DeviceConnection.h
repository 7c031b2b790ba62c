#pragma once

#include "BrokerSettings.h"
#include "EventSink.h"
#include "NetworkLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <random>
#include <string>
#include <string_view>
#include <vector>

struct mosquitto;
struct mosquitto_message;

namespace NubixSim {

enum class LinkState { Offline, Connecting, Online, Dropped, Stopped };
const char* ToString(LinkState state);

// The MQTT connection of one simulated device, served by a NetworkLoop: it connects, subscribes, keeps
// its will, reconnects with back-off after a refusal or a loss (reporting one "connect_failed" per
// outage and cause, not one per attempt) and says goodbye at Stop. The library object is touched only
// on the loop thread; the public methods may be called from any thread.
class DeviceConnection : private NetworkLoop::Client {
public:
    // The first retry after a failure or a loss, doubled per failed attempt up to the cap; each delay
    // is spread by up to a quarter either way so that many devices do not retry in step.
    static constexpr auto FirstRetry = std::chrono::milliseconds(500);
    static constexpr auto MaxRetry = std::chrono::seconds(5);
    // No CONNACK this long after the attempt began: given up and retried.
    static constexpr auto ConnectTimeout = std::chrono::seconds(10);
    // The shortest the client library accepts; a broker that loses a device without seeing EOF
    // notices within 1.5 times this.
    static constexpr int KeepAliveSeconds = 5;

    struct Setup {
        std::string deviceId;
        std::string clientId;
        std::string willTopic; // published by the broker on a loss, and by Stop itself
        std::vector<std::string> subscriptions;
    };
    // Called on the loop thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        // Subscribed and online; publishing from here goes out in order.
        virtual void Connected() = 0;
        virtual void Received(const std::string& topic, std::string_view payload) = 0;
    };

    DeviceConnection(Setup setup, BrokerSettings broker, NetworkLoop& loop, Listener& listener, EventSink& sink);
    ~DeviceConnection();
    DeviceConnection(const DeviceConnection&) = delete;
    DeviceConnection& operator=(const DeviceConnection&) = delete;

    LinkState State() const { return _state.load(); }
    bool WaitOnline(std::chrono::milliseconds timeout);

    // Begins connecting; false when it is already running (online, connecting or closing).
    bool Start();
    // Closes the socket without a DISCONNECT, so the broker publishes the will at once; false when it
    // was not running.
    bool Drop();
    // Publishes the will topic itself (QoS 1, acknowledged or up to a second), then disconnects.
    // BeginStop only starts it, so many devices can close at once; WaitStopped waits for the end.
    void Stop();
    void BeginStop();
    void WaitStopped();

    // Empty on success, else why not. QoS 0 unless given.
    std::string Publish(const std::string& topic, std::string_view payload, int qos = 0);
    std::string NotConnected() const;

private:
    enum class Phase { Idle, Waiting, Connecting, Online, Closing };
    enum class Cause { None, Network, Refused, Tls }; // what a failed attempt met

    static void OnConnect(mosquitto* client, void* self, int rc);
    static void OnDisconnect(mosquitto* client, void* self, int rc);
    static void OnPublish(mosquitto* client, void* self, int mid);
    static void OnMessage(mosquitto* client, void* self, const mosquitto_message* message);
    static void OnLog(mosquitto* client, void* self, int level, const char* text);

    void Ready(bool readable, bool writable, bool failed) override;
    void Tick(NetworkLoop::TimePoint now) override;

    // All on the loop thread.
    void Create();
    void Destroy();
    void Attempt();
    void Failed(const std::string& why, Cause cause);
    // The library call returned `rc`: what that means depends on the phase.
    void Trouble(int rc, int savedErrno);
    void Lost();
    void Retry();
    void Flush();
    void Settle();
    void Finish();
    void PublishGoodbye();
    std::string PublishHere(const std::string& topic, std::string_view payload, int qos, int* mid);
    std::string ErrorText(int rc, int savedErrno) const;
    std::string TlsErrorText() const;
    std::string Secure(mosquitto* client) const;
    void SetState(LinkState state, bool running = true);

    const Setup _setup;
    const BrokerSettings _broker;
    NetworkLoop& _loop;
    Listener& _listener;
    EventSink& _sink;

    // Loop thread only.
    NetworkLoop::ClientId _id = 0;
    mosquitto* _mosq = nullptr;
    Phase _phase = Phase::Idle;
    bool _attempted = false;  // connect once, reconnect after
    bool _sawWritable = false; // this attempt's TCP connect is done
    bool _inLibrary = false;  // inside a call that may run callbacks: no re-entrant flush
    bool _finishing = false;  // Finish once the library call in progress has returned
    NetworkLoop::TimePoint _due{};      // Waiting: next attempt; Connecting: give up; Closing: deadline
    NetworkLoop::TimePoint _nextMisc{}; // keep-alive
    std::chrono::milliseconds _retry = FirstRetry;
    std::minstd_rand _jitter;
    Cause _reported = Cause::None; // the kind of cause this outage already reported
    std::string _lastLibraryError; // the library's last error log line (a TLS failure's cause)
    std::string _socketError;      // why this attempt's TCP connect failed, when the socket said
    int _goodbyeMid = -1;
    bool _wasOnlineAtStop = false;

    std::mutex _stateMutex;
    std::condition_variable _stateChanged;
    std::atomic<LinkState> _state{LinkState::Offline};
    bool _running = false; // under _stateMutex: from Start until a drop or the end of a stop
};

} // namespace NubixSim
