#pragma once

#include "device_link/MessagePair.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Nubix {

class MqttToken;

enum class PublishResult { Sent, NotConnected, BufferFull, Rejected, Failed };

// Publishes handed to the client, those it has finished with (written, or failed), and those failed: it
// held them when the connection dropped. Each only grows.
struct PublishCounts {
    std::uint64_t handed = 0;
    std::uint64_t finished = 0;
    std::uint64_t failed = 0;
};

// What the send pump needs of a connection: the link's LinkConnection, or a stand-in in tests. Every
// call may come from any thread.
class PublishPort {
public:
    virtual ~PublishPort() = default;
    // needReady: refused until the subscription and the announcement are done, so that queued commands
    // never go out ahead of them. token and error may be null.
    virtual PublishResult Publish(const std::string& topic, const Payload& payload, bool needReady,
                                  std::shared_ptr<MqttToken>* token, std::string* error,
                                  bool retain = false) = 0;
    // Connected, subscribed and announced.
    virtual bool IsReady() const = 0;
    // Shutdown or Abort has begun.
    virtual bool Stopping() const = 0;
    // The client's socket, -1 while unknown: the pump switches Nagle's algorithm on it during a burst.
    virtual int SocketFd() const = 0;
    virtual PublishCounts Counts() const = 0;
};

} // namespace Nubix
