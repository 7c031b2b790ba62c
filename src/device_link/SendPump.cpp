#include "device_link/SendPump.h"

#include "device_link/LinkProtocol.h"
#include "device_link/TcpSockets.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"

namespace Nubix {

using LinkProtocol::NoPayload;
using LinkProtocol::PublishRetryDelay;

namespace {

constexpr std::chrono::milliseconds SendPoll{1};

} // namespace

SendPump::~SendPump() {
    Close();
    Join();
}

void SendPump::Start() {
    ENGINE_ASSERT(!_thread.joinable(), "a send pump is started once");
    _thread = std::thread([this] { SendThread(); });
}

void SendPump::Join() {
    if (_thread.joinable())
        _thread.join();
}

std::vector<MessagePair> SendPump::TakeQueued() {
    ENGINE_ASSERT(!_thread.joinable(), "TakeQueued races the send thread of a started pump");
    std::vector<MessagePair> messages;
    while (auto message = _queue.TryPop())
        messages.push_back(std::move(*message));
    return messages;
}

// With Nagle off every publish of a burst would leave as its own segment, which costs the broker and the
// client's own writes far more than the coalesced stream of a client with Nagle on. So while more
// messages are queued, or one follows the last within BurstLinger, Nagle is switched back on; a lone
// message never switches it. The client writes from its own thread, often far behind this one: the
// burst lasts while the client still holds publishes and keeps finishing them, and ends once it holds
// none (or has finished none for BurstStall) and no message came for BurstLinger. Switching Nagle off
// then sends the tail at once, so no message waits for a delayed ACK past the end of its burst.
void SendPump::SendThread() {
    Engine::Log::Info("Starting send thread");
    while (!_port.Stopping() && !_queue.IsClosed()) {
        ReportFailures();
        if (!_port.IsReady()) {
            EndBurst();
            // Queued messages wait, in order, for the connection and its subscription.
            std::this_thread::sleep_for(SendPoll);
            continue;
        }
        // Returns as soon as a message is queued, or at once when the queue is closed; the time-out
        // bounds how long the stop flags and the connection go untested.
        auto message = _queue.PopFor(_burstFd >= 0 ? std::chrono::microseconds(BurstLinger) : SendPoll);
        if (!message) {
            if (!BurstGoesOn())
                EndBurst();
            continue;
        }
        MaybeStartBurst(std::chrono::steady_clock::now());
        Send(*message);
    }
    EndBurst();
    Engine::Log::Info("Exiting send thread");
}

bool SendPump::Send(MessagePair& message) {
    std::string error;
    const Payload& body = message.payload ? *message.payload : NoPayload;
    const PublishResult result = _port.Publish(message.topic, body, true, nullptr, &error);
    if (result == PublishResult::Sent) {
        _warned = false;
        return true;
    }
    EndBurst();
    if (result == PublishResult::Rejected) {
        Engine::Log::Warning("Could not publish {0}: {1}. Message dropped", message.topic, error);
        return true;
    }
    if (result == PublishResult::Failed && !_warned) {
        Engine::Log::Warning("Could not publish {0}: {1}. Retrying", message.topic, error);
        _warned = true;
    }
    // Transient: keep the message first in line and try again after a pause.
    _queue.PushFront(std::move(message));
    std::this_thread::sleep_for(result == PublishResult::Failed ? PublishRetryDelay : SendPoll);
    return false;
}

void SendPump::MaybeStartBurst(std::chrono::steady_clock::time_point now) {
    const bool following = now - _lastSent < BurstLinger;
    _lastSent = now;
    if (_burstFd >= 0 || (!following && _queue.Empty()))
        return;
    const int fd = _port.SocketFd();
    if (fd >= 0 && TcpSockets::SetNoDelay(fd, false)) {
        _burstFd = fd;
        _finishedBefore = _port.Counts().finished;
        _lastProgress = now;
    }
}

bool SendPump::BurstGoesOn() {
    if (_burstFd < 0)
        return false;
    const PublishCounts counts = _port.Counts();
    const auto held = static_cast<std::int64_t>(counts.handed - counts.finished);
    const auto now = std::chrono::steady_clock::now();
    if (counts.finished != _finishedBefore) {
        _finishedBefore = counts.finished;
        _lastProgress = now;
    }
    return held > 0 && now - _lastProgress < BurstStall;
}

void SendPump::EndBurst() {
    if (_burstFd >= 0)
        TcpSockets::SetNoDelay(_burstFd, true);
    _burstFd = -1;
}

void SendPump::ReportFailures() {
    const std::uint64_t failed = _port.Counts().failed;
    if (failed == _failedReported)
        return;
    Engine::Log::Warning("Messages that may not have reached the broker: {0} (the client held them when the "
                         "connection dropped)",
                         failed - _failedReported);
    _failedReported = failed;
}

} // namespace Nubix
