#pragma once

#include "device_link/LinkOptions.h"
#include "device_link/LinkProtocol.h"
#include "device_link/MessagePair.h"
#include "engine/core/support/ClosableQueue.h"
#include "engine/core/objects/Ref.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Nubix {

class Device;
class DeviceDispatch;
class LinkConnection;
class SendPump;

// The system's one connection to the broker, in three parts (the README's thread map says which thread
// runs which): LinkConnection, whose connect thread owns the connection and the claim to the client id;
// SendPump, whose send thread publishes what the main thread queues; DeviceDispatch, which Update()
// uses to hand arrivals to the devices on the main thread. The client's own threads only log and queue
// what arrives.
class MQTTHandler {
public:
    static constexpr const char* ClientId = LinkProtocol::ClientId;
    static constexpr const char* WillTopic = LinkProtocol::WillTopic;
    static constexpr const char* WillMessage = LinkProtocol::WillMessage;
    static constexpr const char* AnnounceTopic = LinkProtocol::AnnounceTopic;
    static constexpr int KeepAliveSeconds = LinkProtocol::KeepAliveSeconds;
    static constexpr int ClientBufferSize = LinkProtocol::ClientBufferSize;
    static constexpr std::chrono::milliseconds FirstRetryDelay = LinkProtocol::FirstRetryDelay;
    static constexpr std::chrono::milliseconds MaxRetryDelay = LinkProtocol::MaxRetryDelay;
    static constexpr const char* OwnerTopic = LinkProtocol::OwnerTopic;
    static constexpr const char* OwnerSyncTopic = LinkProtocol::OwnerSyncTopic;
    static constexpr const char* OwnerFilter = LinkProtocol::OwnerFilter;
    static constexpr std::chrono::milliseconds ReconnectPause = LinkProtocol::ReconnectPause;
    static constexpr std::chrono::milliseconds YieldWait = LinkProtocol::YieldWait;
    static constexpr std::chrono::milliseconds OwnerCheckWait = LinkProtocol::OwnerCheckWait;
    static constexpr std::chrono::milliseconds FreshConnection = LinkProtocol::FreshConnection;
    static constexpr int TakeoverLimit = LinkProtocol::TakeoverLimit;
    static constexpr std::chrono::milliseconds MaxDeliveryWait = LinkProtocol::MaxDeliveryWait;
    static constexpr std::size_t MaxIncomingPayload = LinkProtocol::MaxIncomingPayload;

    // Starts the connect thread, then the send thread, and returns without waiting for the broker.
    // clientBufferSize: how many publishes the client may hold before it refuses more for a while.
    explicit MQTTHandler(std::string hostaddress = "192.168.4.1", int port = 1883,
                         int clientBufferSize = ClientBufferSize);
    // The same with login, TLS, a topic root and a client id of its own (see LinkOptions).
    explicit MQTTHandler(LinkOptions options);
    // Shuts down if that has not happened, joins both threads and closes the client.
    ~MQTTHandler();
    MQTTHandler(const MQTTHandler&) = delete;
    MQTTHandler& operator=(const MQTTHandler&) = delete;

    // A link with no threads and no client: nothing reaches a broker. For tools and tests that
    // inject arrivals with HandleMQTTMessage() and read queued messages with TakeQueuedMessages().
    static std::unique_ptr<MQTTHandler> CreateOffline();

    // For an app whose run is over (after its last frame, before its scenes close): links shut down from
    // then on leave the client library's threads for the process's exit to end, instead of waiting for
    // their stop (about 100 ms). A link made afterwards would connect up to a second late.
    static void PrepareForProcessExit();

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
    std::vector<Engine::Ref<Device>>& GetDeviceList();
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

    bool IsConnected() const;
    // The wait before the next attempt if the coming one fails.
    std::chrono::milliseconds NextRetryDelay() const;
    // The link stopped reconnecting because another client with its id keeps taking the connection.
    bool HasGivenUp() const;
    // This instance's token in the claim record: random, fixed for the link's life.
    const std::string& InstanceToken() const;
    // The broker has shown this instance's claim back to it: from then on another token in the record
    // means a newer instance.
    bool ClaimConfirmed() const;
    const std::string& Host() const;
    int Port() const;
    // The topics this link builds, from its root and client id; the defaults are WillTopic, AnnounceTopic, ...
    const LinkTopics& Topics() const;

private:
    struct OfflineTag {};
    MQTTHandler(LinkOptions options, OfflineTag);
    // The three parts, with no thread started.
    void Build(LinkOptions options);

    bool _offline = false;
    // Declared first and destroyed last: the connection's callbacks push to it until it is finished.
    Engine::ClosableQueue<MessagePair> _messageBufferIn;
    std::unique_ptr<DeviceDispatch> _dispatch;
    std::unique_ptr<LinkConnection> _connection;
    std::unique_ptr<SendPump> _pump;
    MessageObserver _observer;
};

} // namespace Nubix
