#pragma once

#include "device_link/MessagePair.h"
#include "device_link/PublishPort.h"
#include "engine/core/support/ClosableQueue.h"

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace Nubix {

// The send thread: publishes what the main thread queues, in order, through a PublishPort. Push and
// Close come from the main thread; everything else of the pump runs on its own thread.
class SendPump {
public:
    // How long a burst waits for its next message before Nagle's algorithm is switched off again.
    static constexpr std::chrono::microseconds BurstLinger{100};
    // A burst also ends when the client, still holding publishes, has finished none for this long (it
    // is descheduled, or dropped them with the connection).
    static constexpr std::chrono::milliseconds BurstStall{2};

    explicit SendPump(PublishPort& port) : _port(port) {}
    ~SendPump();
    SendPump(const SendPump&) = delete;
    SendPump& operator=(const SendPump&) = delete;

    // Starts the send thread; a pump never started only queues (offline links, tests).
    void Start();
    void Push(MessagePair message) { _queue.Push(std::move(message)); }
    // Wakes the send thread at once; it stops there, and what is still queued is never published.
    void Close() { _queue.Close(); }
    void Join();
    std::size_t Unsent() const { return _queue.Count(); }
    // What is queued, taken out; only for a pump that was never started.
    std::vector<MessagePair> TakeQueued();

private:
    void SendThread();
    // One message through the port; false if it was put back to be tried again.
    bool Send(MessagePair& message);
    // Switches Nagle on for a burst if this message starts one.
    void MaybeStartBurst(std::chrono::steady_clock::time_point now);
    // With no message within the burst's linger: true while the client still writes the burst.
    bool BurstGoesOn();
    void EndBurst();
    // The client's callbacks only count failed publishes (a plain publish carries nothing to name it
    // by); this thread says how many.
    void ReportFailures();

    PublishPort& _port;
    Engine::ClosableQueue<MessagePair> _queue;
    std::thread _thread;

    // Send thread only.
    // One warning per run of failures of the same kind, not one per retry.
    bool _warned = false;
    int _burstFd = -1;
    std::chrono::steady_clock::time_point _lastSent{};
    std::uint64_t _finishedBefore = 0;
    std::chrono::steady_clock::time_point _lastProgress{};
    std::uint64_t _failedReported = 0;
};

} // namespace Nubix
