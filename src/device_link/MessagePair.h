#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Nubix {

// The body of a broker message: bytes, passed on unchanged.
using Payload = std::vector<std::uint8_t>;

// One message waiting in a queue of the broker link.
class MessagePair {
public:
    MessagePair(std::string topicText, std::optional<Payload> payloadBytes = std::nullopt)
        : topic(std::move(topicText)), payload(std::move(payloadBytes)) {}

    // Not a broker message: marks the place in the incoming queue where the link lost its connection,
    // so the main thread unlinks the devices after what came before and ahead of what the next
    // connection brings.
    static MessagePair ConnectionLost() {
        MessagePair marker{std::string()};
        marker.connectionLost = true;
        return marker;
    }

    std::string topic;
    // Absent for a message sent without a body; the link publishes the no-payload byte instead.
    std::optional<Payload> payload;
    bool connectionLost = false;
};

} // namespace Nubix
