/*
 * Builds the JSON object for each kind of event, with the kind itself under "event" as the first
 * field. The functions keep no state and send nothing; they return the object for a sink to print
 * or store. Raw payloads pass through Payload::ForJson on the way in, since a message may hold
 * bytes that are not valid UTF-8.
 */
#include "Events.h"

#include "Payload.h"

namespace NubixSim::Events {

Json Started(const std::string& broker, const std::vector<std::string>& devices) {
    // A braced list of pairs that start with a string becomes an object, and ordered_json keeps
    // the order written here. The vector becomes an array, whose size the console prints as the
    // device count.
    return {{"event", "started"}, {"broker", broker}, {"devices", devices}};
}

Json Connected(const std::string& device) {
    return {{"event", "connected"}, {"device", device}};
}

Json Disconnected(const std::string& device, const std::string& reason) {
    return {{"event", "disconnected"}, {"device", device}, {"reason", reason}};
}

Json ConnectFailed(const std::string& device, const std::string& error) {
    return {{"event", "connect_failed"}, {"device", device}, {"error", error}};
}

Json Message(const std::string& device, const std::string& topic, std::string_view payload) {
    return {
        {"event", "message"}, {"device", device}, {"topic", topic}, {"payload", Payload::ForJson(payload)}};
}

Json Published(const std::string& device, const std::string& topic, std::string_view payload) {
    return {
        {"event", "published"}, {"device", device}, {"topic", topic}, {"payload", Payload::ForJson(payload)}};
}

Json Action(const std::string& device, const std::string& component, const std::string& action,
            std::string_view payload) {
    return {{"event", "action"},
            {"device", device},
            {"component", component},
            {"action", action},
            {"payload", Payload::ForJson(payload)}};
}

Json Reset(const std::string& device, const std::string& topic) {
    return {{"event", "reset"}, {"device", device}, {"topic", topic}};
}

Json MessageError(const std::string& device, const std::string& topic, std::string_view payload,
                  const std::string& error) {
    return {{"event", "error"},
            {"device", device},
            {"topic", topic},
            {"payload", Payload::ForJson(payload)},
            {"error", error}};
}

Json CommandError(const std::string& command, const std::string& error, const std::string& source) {
    // The "command" field is how ConsoleSink tells this error from a rejected message, which has
    // the same kind.
    Json e{{"event", "error"}, {"command", command}};
    if (!source.empty()) {
        e["source"] = source;
    }
    // Added last so that source, when present, stands between command and error.
    e["error"] = error;
    return e;
}

Json Snapshot(const Json& devices) {
    return {{"event", "snapshot"}, {"devices", devices}};
}

} // namespace NubixSim::Events
