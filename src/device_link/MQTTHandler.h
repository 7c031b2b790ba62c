#pragma once

#include "device_link/MessagePair.h"
#include "engine/core/support/ClosableQueue.h"
#include "engine/core/objects/Ref.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

namespace Nubix {

class Device;
class MqttClient;
class MqttToken;

// The system's one connection to the broker. A connect thread owns the connection (connect, subscribe,
// announce, and again after every loss); a send thread publishes what the main thread queues; the
// client's own threads only log and queue what arrives. Update() hands arrivals to the devices on the
// main thread.
class MQTTHandler {
public:
    static constexpr const char* ClientId = "Kestro_Client";
    static constexpr const char* WillTopic = "nubix/all_devices/reset_all_components";
    static constexpr const char* WillMessage = "mqtt_broker";
    static constexpr const char* AnnounceTopic = "nubix/all_devices/are_you_connected";
    static constexpr int KeepAliveSeconds = 2;
    // Paho refuses publishes beyond this many waiting in its own queue; sized for bursts.
    static constexpr int ClientBufferSize = 65536;
    // After a loss the first attempt is made after ReconnectPause; failed attempts wait from FirstRetryDelay,
    // doubling up to MaxRetryDelay. A connection that is made and subscribed starts the series again.
    static constexpr std::chrono::milliseconds FirstRetryDelay{500};
    static constexpr std::chrono::milliseconds MaxRetryDelay{30000};
    // MQTT 3.1.1 tells a client nothing when the broker hands its client id to a newer connection: the
    // socket just closes, as in a broker restart or a network loss. So each instance records its claim to
    // the id at the broker, as a retained message holding its token, right after its first connect (and
    // after any connect it made before its claim was seen back). A later claim overwrites an earlier one,
    // so the record names the newest instance. After a loss, an instance whose claim the broker had
    // confirmed reads the record again: its own (or none, after a broker that forgot it) means a restart
    // or a network loss; another token means a newer instance took the id over.
    static constexpr const char* OwnerTopic = "nubix/link_owner/Kestro_Client/claim";
    static constexpr const char* OwnerSyncTopic = "nubix/link_owner/Kestro_Client/sync";
    static constexpr const char* OwnerFilter = "nubix/link_owner/Kestro_Client/#";
    // After a loss the link waits this long before it reconnects, so that an instance that has just
    // taken the connection has recorded its claim, and seen it back, by then.
    static constexpr std::chrono::milliseconds ReconnectPause{200};
    // Reading another instance's claim, the link does not announce itself but waits this long for that
    // instance to take the connection back (its own reconnect after ReconnectPause). If it does, the link
    // gives up with an error naming the client id; if not, that instance is gone (it left no clean
    // disconnect) and the link claims the id again and carries on. The client library notices a socket
    // that has connected only on its next cycle of about 1 s, and two instances in one process share its
    // threads, so a reconnect can take over 2 s.
    static constexpr std::chrono::milliseconds YieldWait{5000};
    // How long the link waits for the marker that follows the record; without it (a broker that drops
    // the topic) the link carries on and only the count below guards against a fight.
    static constexpr std::chrono::milliseconds OwnerCheckWait{1000};
    // A fallback for a fight the record cannot settle (a client of another program under the same id, or
    // a broker that drops the record's topic): losses of connections younger than FreshConnection, each
    // followed by an attempt that the broker accepted at once and whose record was still there or could
    // not be read. A broker that restarted without persistence has forgotten the record, which resets
    // the count. After TakeoverLimit of them in a row the link stops reconnecting.
    static constexpr std::chrono::milliseconds FreshConnection{5000};
    static constexpr int TakeoverLimit = 4;
    // Longest wait SendMessageImediate accepts for a delivery, so that shutdown is never held up.
    static constexpr std::chrono::milliseconds MaxDeliveryWait{1000};

    // Starts the connect thread, then the send thread, and returns without waiting for the broker.
    // clientBufferSize: how many publishes the client may hold before it refuses more for a while.
    explicit MQTTHandler(std::string hostaddress = "192.168.4.1", int port = 1883,
                         int clientBufferSize = ClientBufferSize);
    // Shuts down if that has not happened, joins both threads and closes the client.
    ~MQTTHandler();
    MQTTHandler(const MQTTHandler&) = delete;
    MQTTHandler& operator=(const MQTTHandler&) = delete;

    // A link with no threads and no client: nothing reaches a broker. For tools and tests that
    // inject arrivals with HandleMQTTMessage() and read queued messages with TakeQueuedMessages().
    static std::unique_ptr<MQTTHandler> CreateOffline();

    // Dispatches every message waiting in the incoming queue. Main thread, once per frame.
    void Update();

    // Queues a message for the send thread; an absent payload goes out as the no-payload byte.
    void SendMessage(std::string topic, std::optional<Payload> payload = std::nullopt);

    // Sees every message SendMessage queues (outgoing) and every one Update() dispatches (incoming), just
    // before it is handled: for diagnostics such as the viewer's devices panel. Main thread only; one
    // observer, an empty function removes it.
    using MessageObserver = std::function<void(const MessagePair& message, bool outgoing)>;
    void SetMessageObserver(MessageObserver observer) { _observer = std::move(observer); }

    // Publishes on the caller's thread, overtaking queued messages. Never blocks on the broker: without
    // a connection it logs a warning naming the topic and returns false. With waitForDelivery above
    // zero (at most MaxDeliveryWait) it waits that long for the message to leave the client.
    bool SendMessageImediate(const std::string& topic, std::optional<Payload> payload = std::nullopt,
                             std::chrono::milliseconds waitForDelivery = std::chrono::milliseconds{0});

    // Gives the device this link and lists it: devices that pair by name go in front, others at the end.
    // No duplicate test (the manager makes it).
    void AddDevice(Device& device);
    // The live list, front first; pairing and look-ups walk it in this order.
    std::vector<Engine::Ref<Device>>& GetDeviceList() { return _devices; }
    // Keeps the look-up by id in step: a registered device calls it after its id changed.
    void DeviceIdChanged(Device& device);

    // Ends sending and disconnects; queued messages still waiting are not published. Does not join.
    void Shutdown();
    // Disconnects and ends both threads at once, without the shutdown step. Joins them.
    void Abort();

    // The client's message handler (runs on a client thread): logs and queues for Update().
    void HandleMQTTMessage(std::string topic, Payload payload);
    // The client's connection-lost handler (a client thread): wakes the connect thread and queues the
    // loss, so that the next Update() unlinks every device in step with the messages around it.
    void HandleConnectionLost(const std::string& cause);

    // Messages queued by SendMessage() and not yet taken; offline links only.
    std::vector<MessagePair> TakeQueuedMessages();

    bool IsConnected() const { return _connected.load(); }
    // The wait before the next attempt if the coming one fails.
    std::chrono::milliseconds NextRetryDelay() const {
        return std::chrono::milliseconds(_nextRetryDelay.load());
    }
    // The link stopped reconnecting because another client with its id keeps taking the connection.
    bool HasGivenUp() const { return _gaveUp.load(); }
    // This instance's token in the claim record: random, fixed for the link's life.
    const std::string& InstanceToken() const { return _token; }
    // The broker has shown this instance's claim back to it: from then on another token in the record
    // means a newer instance.
    bool ClaimConfirmed() const { return _claimConfirmed.load(); }
    const std::string& Host() const { return _host; }
    int Port() const { return _port; }

private:
    struct OfflineTag {};
    enum class PublishResult { Sent, NotConnected, BufferFull, Rejected, Failed };
    // How a connect attempt ended: the client was still busy closing the last connection, the broker
    // could not be reached, it closed the connection during the handshake, it accepted the connection
    // but it was lost before the subscription and the announcement were done, or it is ready.
    // Taken: the claim record names another instance, which has taken the id over since this one's claim.
    enum class Attempt { Busy, Refused, Cut, Lost, Taken, Ready };
    // What the claim record held when the marker after it came back (Unknown: no marker in time).
    enum class Owner { Own, None, Other, Unknown, Lost };

    MQTTHandler(std::string hostaddress, int port, OfflineTag);

    void ConnectThread();
    void SendThread();
    bool CreateClient();
    // Connects, and again after every loss, until the link stops or gives the connection up.
    void KeepConnected();
    // One attempt: connect, subscribe, announce. The reason on failure; acceptedAt when the broker
    // accepted the connection.
    Attempt Connect(std::string& reason, std::chrono::steady_clock::time_point& acceptedAt);
    // After an accepted connect and its subscription: announces and marks the link connected.
    Attempt Complete(std::string& reason);
    // Publishes this instance's claim to the client id (retained).
    void Claim();
    // Publishes a marker behind whatever the broker sent for the subscription, waits for it and tells
    // what the claim record held.
    Owner ReadOwner();
    void HandleOwnerMessage(const std::string& topic, const std::string& payload);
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
    // needReady: refused until the subscription and the announcement are done, so that queued
    // commands never go out ahead of them.
    PublishResult Publish(const std::string& topic, const Payload& payload, bool needReady,
                          std::shared_ptr<MqttToken>* token, std::string* error, bool retain = false);
    // The final disconnect, by Shutdown/Abort on the main thread; issued once.
    void Disconnect();
    void CloseFailedConnection();
    void CloseStuckConnect();
    void FinishClient();
    void SetNextRetryDelay(std::chrono::milliseconds delay) { _nextRetryDelay = delay.count(); }
    void UnlinkAfterConnectionLoss();
    bool Stopping() const { return _shutdown.load() || _aborted.load(); }
    void SetStopFlag(std::atomic<bool>& flag);
    void Dispatch(const MessagePair& message);
    void DeviceConnect(const std::string& deviceId, const std::vector<std::string>& subTopic);
    void DeviceDisconnect(const std::string& deviceId);
    // Levels are views into the message's topic: routing a device message allocates nothing.
    void ProcessDeviceMessage(Device& device, std::span<const std::string_view> subTopic,
                              const Payload& payload);
    void DevicePing(Device& device);
    void DeviceEvent(Device& device, std::span<const std::string_view> subTopic, const Payload& payload);
    void DeviceValue(Device& device, std::span<const std::string_view> subTopic, const Payload& payload);
    // The first live device in list order with that id, through the index.
    Device* GetDeviceById(std::string_view deviceId) const;
    // The devices with `deviceId`, rebuilt in list order (after an id changed).
    void RebuildIdBucket(const std::string& deviceId);

    std::string _host;
    int _port;
    int _clientBufferSize = ClientBufferSize;
    bool _offline = false;

    // Owned by _clientOwner; published through the atomic once created and never replaced.
    std::atomic<MqttClient*> _client{nullptr};
    std::thread _connectThread;
    std::thread _sendThread;
    std::atomic<bool> _shutdown{false};
    std::atomic<bool> _aborted{false};
    // True from a finished subscribe and announcement until the connection is lost or closed.
    std::atomic<bool> _connected{false};
    std::atomic<bool> _gaveUp{false};
    const std::string _token;
    std::atomic<bool> _claimConfirmed{false};
    // What the last connect read in the claim record; connect thread only.
    Owner _lastOwner = Owner::Unknown;
    // The client's socket once found after a connect, -1 otherwise; the send thread switches Nagle's
    // algorithm back on for it during a burst.
    std::atomic<int> _socketFd{-1};
    // Publishes handed to the client, those it has finished with (written, or failed), and those failed:
    // it held them when the connection dropped.
    std::atomic<std::uint64_t> _handed{0};
    std::atomic<std::uint64_t> _finished{0};
    std::atomic<std::uint64_t> _failedPublishes{0};
    std::atomic<std::chrono::milliseconds::rep> _nextRetryDelay{FirstRetryDelay.count()};

    // Main thread only. The scene owns the devices; handles tell when one is gone.
    std::vector<Engine::Ref<Device>> _devices;
    struct IdHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
    };
    // Index of _devices by id: each bucket holds the devices with that id in list order, so its first
    // live entry is the one a walk of the list would find. _indexedIds: the id each device is filed under.
    std::unordered_map<std::string, std::vector<Engine::Ref<Device>>, IdHash, std::equal_to<>> _devicesById;
    std::unordered_map<const Device*, std::string> _indexedIds;

    Engine::ClosableQueue<MessagePair> _messageBufferIn;
    Engine::ClosableQueue<MessagePair> _messageBufferOut;
    MessageObserver _observer;

    // Connection state shared by the connect thread, the client's callbacks and Shutdown/Abort.
    mutable std::mutex _stateMutex;
    std::condition_variable _stateChanged;
    bool _lost = false;
    std::string _lostCause;
    // The claim record as this connection last received it (empty: none), and the marker awaited after it.
    std::string _ownerRecord;
    std::string _ownerMarker;
    bool _ownerMarkerSeen = false;
    int _ownerChecks = 0;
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
