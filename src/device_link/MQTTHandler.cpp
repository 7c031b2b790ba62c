/*
 * Ties three parts into one link: a connection to the broker, a pump with its own thread for
 * outgoing messages, and a dispatcher that passes incoming ones to the devices. Client threads do
 * no more than log and push onto _messageBufferIn; Update drains it, which keeps dispatching on
 * the main thread. SendMessage queues in the pump, while SendMessageImediate publishes on the
 * calling thread. Build must come before either thread starts, and teardown runs in a fixed order:
 * stop, join both threads, finish the connection, close the incoming queue.
 */
#include "device_link/MQTTHandler.h"

#include "device_link/Device.h"
#include "device_link/DeviceDispatch.h"
#include "device_link/LinkConnection.h"
#include "device_link/LinkProtocol.h"
#include "device_link/MqttClient.h"
#include "device_link/MqttError.h"
#include "device_link/MqttToken.h"
#include "device_link/SendPump.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

#include <utility>

namespace Nubix {

using namespace std::chrono_literals;
using LinkProtocol::NoPayload;
using LinkProtocol::Seconds;

namespace {

// The other options keep their defaults, so a link made this way uses no login and no TLS.
LinkOptions AddressOnly(std::string host, int port, int clientBufferSize) {
    LinkOptions options;
    options.host = std::move(host);
    options.port = port;
    options.clientBufferSize = clientBufferSize;
    return options;
}

} // namespace

MQTTHandler::MQTTHandler(std::string hostaddress, int port, int clientBufferSize)
    : MQTTHandler(AddressOnly(std::move(hostaddress), port, clientBufferSize)) {}

// The threads start only once Build has made all three parts, because a message can arrive as soon
// as the connection runs.
MQTTHandler::MQTTHandler(LinkOptions options) {
    Build(std::move(options));
    _connection->Start();
    _pump->Start();
}

// Without the two Start calls the link never becomes ready, and sent messages stay in the pump
// until TakeQueuedMessages collects them.
MQTTHandler::MQTTHandler(LinkOptions options, OfflineTag) : _offline(true) {
    Build(std::move(options));
}

void MQTTHandler::Build(LinkOptions options) {
    // Reads topicRoot before options is moved into the connection below.
    _dispatch = std::make_unique<DeviceDispatch>(options.topicRoot);
    LinkConnection::Handlers handlers;
    // Both handlers capture this, so the object must stay in place until Finish has closed the
    // callbacks.
    handlers.message = [this](std::string topic, Payload payload) {
        HandleMQTTMessage(std::move(topic), std::move(payload));
    };
    // Queued before the connect thread is woken: whatever the next connection delivers comes after it.
    handlers.lost = [this] { _messageBufferIn.Push(MessagePair::ConnectionLost()); };
    _connection = std::make_unique<LinkConnection>(std::move(options), std::move(handlers));
    _pump = std::make_unique<SendPump>(*_connection);
}

std::unique_ptr<MQTTHandler> MQTTHandler::CreateOffline() {
    return std::unique_ptr<MQTTHandler>(new MQTTHandler(AddressOnly("", 0, ClientBufferSize), OfflineTag{}));
}

MQTTHandler::~MQTTHandler() {
    // Devices may outlive their link; they must not keep a reference to it.
    for (const auto& handle : _dispatch->Devices()) {
        // A device may be gone or may have been given to another link since; that link's pointer
        // is left alone.
        Device* device = handle.Get();
        if (device != nullptr && device->GetMQTTHandler() == this)
            device->SetMQTTHandler(nullptr);
    }
    // An earlier Shutdown or Abort already stopped the link and is not repeated.
    if (!_connection->Stopping())
        Shutdown();
    // These joins also run after Abort and for an offline link, so they must accept a thread
    // already joined or never started.
    _connection->Join();
    _pump->Join();
    _connection->Finish();
    // Last, because client threads can push until Finish has closed the callbacks.
    _messageBufferIn.Close();
}

// ---- main thread ----

void MQTTHandler::SendMessage(std::string topic, std::optional<Payload> payload) {
    MessagePair message(std::move(topic), std::move(payload));
    // The observer sees the message when it is queued, before the move and before any attempt to
    // send it.
    if (_observer)
        _observer(message, true);
    _pump->Push(std::move(message));
}

bool MQTTHandler::SendMessageImediate(const std::string& topic, std::optional<Payload> payload,
                                      std::chrono::milliseconds waitForDelivery) {
    ENGINE_ASSERT(waitForDelivery <= MaxDeliveryWait, "SendMessageImediate waits at most MaxDeliveryWait");
    std::shared_ptr<MqttToken> token;
    std::string error;
    // A missing payload becomes the single no-payload byte, but one that is present and empty goes
    // out empty.
    const Payload& body = payload ? *payload : NoPayload;
    // Only the client's own connection counts: the quit message must also leave while the
    // subscription is still unanswered, since the clean disconnect after it sends no will.
    switch (_connection->Publish(topic, body, false, &token, &error)) {
    case PublishResult::Sent:
        break;
    case PublishResult::NotConnected:
        // The connect thread asks for announcements after every connect, so a request that cannot go
        // out now is not missed.
        if (topic == _connection->Topics().announce)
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
    // With a wait of zero or less, true means only that the client accepted the message, not that
    // it was delivered.
    if (waitForDelivery <= 0ms)
        return true;
    try {
        // A timeout does not withdraw the message, so it may still arrive after this returns
        // false.
        if (token->WaitFor(waitForDelivery))
            return true;
        Engine::Log::Warning("Message to {0} not delivered within {1} s", topic, Seconds(waitForDelivery));
    } catch (const MqttError& e) {
        Engine::Log::Warning("Could not publish {0}: {1}", topic, e.what());
    }
    return false;
}

void MQTTHandler::PrepareForProcessExit() {
    MqttClient::KeepLibraryUntilExit();
}

void MQTTHandler::Shutdown() {
    Engine::Log::Info("Shutting down MQTTHandler");
    _connection->Shutdown();
    _pump->Close();
    // An offline link is expected to hold unsent messages, so it gives no warning. The threads are
    // joined later, in the destructor.
    if (const std::size_t unsent = _pump->Unsent(); unsent > 0 && !_offline) {
        Engine::Log::Warning("Shutting down with {0} queued messages unsent", unsent);
    }
}

// Unlike Shutdown, returns only when both threads have ended; the destructor still has to finish
// the connection.
void MQTTHandler::Abort() {
    _connection->Abort();
    _pump->Close();
    _pump->Join();
}

std::vector<MessagePair> MQTTHandler::TakeQueuedMessages() {
    ENGINE_ASSERT(_offline, "TakeQueuedMessages races the send thread of a connected link");
    return _pump->TakeQueued();
}

void MQTTHandler::Update() {
    // The loss marker travels in the same queue as the messages, which keeps their order: with A,
    // loss, B queued, A is dispatched, the devices are unlinked, then B is dispatched. The
    // observer is not told of the loss.
    while (auto message = _messageBufferIn.TryPop()) {
        if (message->connectionLost) {
            _dispatch->UnlinkAfterConnectionLoss();
        } else {
            if (_observer)
                _observer(*message, false);
            _dispatch->Dispatch(*message);
        }
    }
}

void MQTTHandler::AddDevice(Device& device) {
    // The destructor clears this pointer if it still names this link.
    device.SetMQTTHandler(this);
    _dispatch->AddDevice(device);
}

std::vector<Engine::Ref<Device>>& MQTTHandler::GetDeviceList() { return _dispatch->Devices(); }

void MQTTHandler::DeviceIdChanged(Device& device) { _dispatch->DeviceIdChanged(device); }

// Turns true only after the subscription and the announcement, so SendMessageImediate can succeed
// while this is still false.
bool MQTTHandler::IsConnected() const { return _connection->IsReady(); }
std::chrono::milliseconds MQTTHandler::NextRetryDelay() const { return _connection->NextRetryDelay(); }
bool MQTTHandler::HasGivenUp() const { return _connection->HasGivenUp(); }
const std::string& MQTTHandler::InstanceToken() const { return _connection->InstanceToken(); }
bool MQTTHandler::ClaimConfirmed() const { return _connection->ClaimConfirmed(); }
const std::string& MQTTHandler::Host() const { return _connection->Host(); }
int MQTTHandler::Port() const { return _connection->Port(); }
const LinkTopics& MQTTHandler::Topics() const { return _connection->Topics(); }

// ---- client threads ----

void MQTTHandler::HandleMQTTMessage(std::string topic, Payload payload) {
    Engine::Log::Info("Received: " + topic);
    _messageBufferIn.Push(MessagePair(std::move(topic), std::move(payload)));
}

// Comes back through the lost handler set in Build, which queues the marker for Update.
void MQTTHandler::HandleConnectionLost(const std::string& cause) { _connection->HandleConnectionLost(cause); }

} // namespace Nubix
