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

    std::string topic;
    // Absent for a message sent without a body; the link publishes the no-payload byte instead.
    std::optional<Payload> payload;
};

} // namespace Nubix
