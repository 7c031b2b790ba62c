#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <string_view>
#include <vector>

// Builders of the event objects; their field names and order are the stable --json line format.
namespace NubixSim::Events {

using Json = nlohmann::ordered_json;

Json Started(const std::string& broker, const std::vector<std::string>& devices);
Json Connected(const std::string& device);
// reason: "dropped" (the drop command), "lost" (the broker went away), "stopped" (clean exit)
Json Disconnected(const std::string& device, const std::string& reason);
Json ConnectFailed(const std::string& device, const std::string& error);
Json Message(const std::string& device, const std::string& topic, std::string_view payload);
Json Published(const std::string& device, const std::string& topic, std::string_view payload);
Json Action(const std::string& device, const std::string& component, const std::string& action,
            std::string_view payload);
Json Reset(const std::string& device, const std::string& topic);
// A message the device rejected; topic and payload tell which.
Json MessageError(const std::string& device, const std::string& topic, std::string_view payload,
                  const std::string& error);
// A command that failed; `source` is "FILE:LINE" for a script line, else empty (and left out).
Json CommandError(const std::string& command, const std::string& error, const std::string& source = {});
Json Snapshot(const Json& devices);

} // namespace NubixSim::Events
