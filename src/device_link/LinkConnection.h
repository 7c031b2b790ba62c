#pragma once

#include "device_link/LinkOptions.h"
#include "device_link/LinkProtocol.h"
#include "device_link/MessagePair.h"
#include "device_link/OwnerClaim.h"
#include "device_link/PublishPort.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <span>
#include <string_view>
#include <thread>

namespace Nubix {

class MqttClient;
class MqttError;

// The connection to the broker and this instance's claim to the client id (see LinkProtocol.h). The
// connect thread owns the connection: it creates the client, connects, claims, subscribes and announces,
// and does it again after every loss. The client's threads call the handlers and the loss and claim
// callbacks; Publish may be called from any thread; Shutdown/Abort/Finish from the main thread.
class LinkConnection final : public PublishPort {
public:
    struct Handlers {
        // A message that matched a device filter (client thread).
        std::function<void(std::string topic, Payload payload)> message;
        // The connection was lost (client thread), called before the connect thread is woken, so that
        // whatever the next connection delivers comes after what this queues.
        std::function<void()> lost;
    };

    LinkConnection(LinkOptions options, Handlers handlers);
    // Joins the connect thread; Finish must have run (or the connection never started).
    ~LinkConnection() override;
    LinkConnection(const LinkConnection&) = delete;
    LinkConnection& operator=(const LinkConnection&) = delete;

    // Starts the connect thread; a connection never started publishes nothing (offline links).
    void Start();
    // Stops reconnecting and disconnects (the final disconnect, issued once). Does not join.
    void Shutdown();
    // The same without the shutdown flag; joins the connect thread.
    void Abort();
    void Join();
    // After Join: the disconnect delivered (or given up on), the callbacks closed and the client gone.
    void Finish();
    // The client's connection-lost callback: calls the lost handler and wakes the connect thread.
    void HandleConnectionLost(const std::string& cause);

    PublishResult Publish(const std::string& topic, const Payload& payload, bool needReady,
                          std::shared_ptr<MqttToken>* token, std::string* error, bool retain = false) override;
    bool IsReady() const override { return _connected.load(); }
    bool Stopping() const override { return _shutdown.load() || _aborted.load(); }
    int SocketFd() const override { return _socketFd.load(); }
    PublishCounts Counts() const override;

    bool ShutdownBegun() const { return _shutdown.load(); }
    std::chrono::milliseconds NextRetryDelay() const { return std::chrono::milliseconds(_nextRetryDelay.load()); }
    bool HasGivenUp() const { return _gaveUp.load(); }
    const std::string& InstanceToken() const { return _claim.Token(); }
    bool ClaimConfirmed() const { return _claim.Confirmed(); }
    const std::string& Host() const { return _options.host; }
    int Port() const { return _options.port; }
    const LinkTopics& Topics() const { return _topics; }
    const std::string& ClientId() const { return _options.clientId; }

private:
    // How a connect attempt ended: the client was still busy closing the last connection, the broker
    // could not be reached, it closed the connection during the handshake, it accepted the connection
    // but it was lost before the subscription and the announcement were done, or it is ready.
    // Taken: the claim record names another instance, which has taken the id over since this one's claim.
    enum class Attempt { Busy, Refused, Cut, Lost, Taken, Ready };
    // What the connect thread carries from one attempt to the next.
    struct Series {
        std::chrono::milliseconds delay = LinkProtocol::FirstRetryDelay;
        // This attempt follows a loss at once, without a wait (but for the pause).
        bool afterLoss = false;
        bool pauseFirst = false;
        // Attempts in a row, each made at once after the loss of a fresh connection, that the broker
        // accepted: a broker that restarts refuses until it is back, a takeover never does.
        int acceptedAtOnce = 0;
    };

    void ConnectThread();
    bool CreateClient();
    void OnArrival(std::string_view topic, std::span<const std::uint8_t> payload);
    // Connects, and again after every loss, until the link stops or gives the connection up.
    void KeepConnected();
    // After a refused or cut attempt: warns and waits out the back-off.
    void RetryLater(Attempt attempt, const std::string& reason, Series& series);
    // After a connect that read a newer claim: true if the link gives up, else the attempt's outcome.
    bool Yield(Attempt& attempt, std::string& reason);
    // True if the losses so far show a fight over the id, after logging why the link stops.
    bool FightOver(std::chrono::steady_clock::time_point acceptedAt, Series& series);
    // One attempt: connect, subscribe, announce. The reason on failure; acceptedAt when the broker
    // accepted the connection.
    Attempt Connect(std::string& reason, std::chrono::steady_clock::time_point& acceptedAt);
    // Starts a connect and waits for it; false (with the reason) if it never finished.
    bool AwaitConnect(std::string& reason);
    // Subscribes to the device and claim filters; false if the connection was lost meanwhile.
    bool Subscribe();
    Attempt FailedAttempt(const MqttError& error, bool accepted, std::string& reason);
    // Judges the claim record the new connection read, then completes it.
    Attempt JudgeOwner(bool confirmed, std::string& reason);
    // After an accepted connect and its subscription: announces and marks the link connected.
    Attempt Complete(std::string& reason);
    // Blocks until the connection is lost or the link stops; the cause of the loss.
    std::string WaitForLoss();
    // The same for at most `limit`; true if the connection was lost.
    bool WaitForLossFor(std::chrono::milliseconds limit);
    // Waits for a client operation, waking for Shutdown/Abort (and with untilLost, for a lost
    // connection; with a limit above zero, when it has passed). Throws the operation's error.
    bool WaitFor(const std::shared_ptr<MqttToken>& token, bool untilLost = false,
                 std::chrono::milliseconds limit = std::chrono::milliseconds{0});
    // Sleeps for `delay` unless the link stops first.
    void WaitRetry(std::chrono::milliseconds delay);
    void Disconnect();
    void CloseFailedConnection();
    void CloseStuckConnect();
    void SetNextRetryDelay(std::chrono::milliseconds delay) { _nextRetryDelay = delay.count(); }
    void SetStopFlag(std::atomic<bool>& flag);

    const LinkOptions _options;
    const LinkTopics _topics;
    const Handlers _handlers;
    // The last reason logged for a login or TLS refusal: the same again is not logged at every retry.
    std::string _lastRefusal;
    // The last failed attempt was refused for its settings; connect thread only.
    bool _settingsRefused = false;

    // Owned by _clientOwner; published through the atomic once created and never replaced.
    std::atomic<MqttClient*> _client{nullptr};
    std::thread _connectThread;
    std::atomic<bool> _shutdown{false};
    std::atomic<bool> _aborted{false};
    // True from a finished subscribe and announcement until the connection is lost or closed.
    std::atomic<bool> _connected{false};
    std::atomic<bool> _gaveUp{false};
    // What the last connect read in the claim record; connect thread only.
    OwnerClaim::Owner _lastOwner = OwnerClaim::Owner::Unknown;
    // The client's socket once found after a connect, -1 otherwise.
    std::atomic<int> _socketFd{-1};
    std::atomic<std::uint64_t> _handed{0};
    std::atomic<std::uint64_t> _finished{0};
    std::atomic<std::uint64_t> _failedPublishes{0};
    std::atomic<std::chrono::milliseconds::rep> _nextRetryDelay{LinkProtocol::FirstRetryDelay.count()};

    // Connection state shared by the connect thread, the client's callbacks and Shutdown/Abort.
    mutable std::mutex _stateMutex;
    std::condition_variable _stateChanged;
    bool _lost = false;
    std::string _lostCause;
    // The operation the connect thread waits for, released by Shutdown/Abort so that they never wait
    // for its answer.
    std::shared_ptr<MqttToken> _awaited;
    OwnerClaim _claim{*this, _topics, _options.clientId, _stateMutex, _stateChanged};
    // The final disconnect; main thread only.
    std::shared_ptr<MqttToken> _disconnectToken;

    // Every call into the client that sends (publish, disconnect): Paho loses messages when several
    // threads publish at once.
    std::mutex _publishMutex;

    // Callbacks stop touching the link once it is being destroyed.
    std::mutex _callbackMutex;
    bool _callbacksOpen = true;

    std::unique_ptr<MqttClient> _clientOwner;
};

} // namespace Nubix
