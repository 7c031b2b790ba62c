#pragma once

#include <string>
#include <string_view>

namespace Nubix {

// What the client and the broker accept in a publish.
class TopicRules {
public:
    // Errors that no later attempt can cure: the message itself is unacceptable to the client.
    static bool IsPermanent(int clientReturnCode);
    static bool IsValidUtf8(std::string_view text);
    // A topic the broker accepts in a publish; anything else makes it close the connection.
    static bool IsPublishableTopic(const std::string& topic);
};

} // namespace Nubix
