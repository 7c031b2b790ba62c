/*
 * Holds the behaviour that simulated components share. An action or variable name is first checked
 * against the list the subclass supplies, and only a listed name reaches the subclass hook. Each
 * apply or reset leaves a record in a bounded history, while the payload map keeps just the latest
 * accepted payload per action. State joins that map with the subclass's own fields.
 */
#include "Component.h"

#include "Payload.h"

#include <fmt/format.h>

#include <algorithm>

namespace NubixSim {
namespace {

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (const auto& i : items) {
        out += (out.empty() ? "" : ", ") + i;
    }
    return out;
}

} // namespace

std::string Component::Apply(const std::string& action, std::string_view payload, double now) {
    auto actions = Actions();
    std::string error;
    if (std::find(actions.begin(), actions.end(), action) == actions.end()) {
        error = fmt::format("unknown action \"{}\" for {}; known: {}", action, Type(), Join(actions));
    } else {
        error = OnAction(action, payload, now);
    }
    // A rejected action leaves the earlier payload in place, so LastPayload and State report the
    // last one accepted.
    if (error.empty()) {
        _lastPayload[action] = std::string(payload);
    }
    _history.push_back({now, action, std::string(payload), error});
    // One record enters per call, so removing one restores the limit: the 257th pushes out the
    // oldest.
    if (_history.size() > HistoryLimit) {
        _history.pop_front();
    }
    return error;
}

std::optional<std::string> Component::Get(const std::string& variable, double now, std::string& error) {
    auto variables = Variables();
    if (std::find(variables.begin(), variables.end(), variable) == variables.end()) {
        error = fmt::format("unknown variable \"{}\" for {}; known: {}", variable, Type(), Join(variables));
        return std::nullopt;
    }
    // This path does not write error; callers tell success by the returned optional.
    return OnGet(variable, now);
}

void Component::Reset(double now) {
    OnReset(now);
    _history.push_back({now, "reset", "", ""});
    if (_history.size() > HistoryLimit) {
        _history.pop_front();
    }
}

std::optional<std::string> Component::LastPayload(const std::string& action) const {
    auto it = _lastPayload.find(action);
    if (it == _lastPayload.end()) {
        return std::nullopt;
    }
    return it->second;
}

nlohmann::ordered_json Component::State(double now) {
    nlohmann::ordered_json state;
    state["type"] = Type();
    nlohmann::ordered_json last = nlohmann::ordered_json::object();
    for (const auto& [action, payload] : _lastPayload) {
        last[action] = Payload::ForJson(payload);
    }
    state["last"] = last;
    // Runs last, so the subclass's fields follow type and last in the ordered object.
    Describe(state, now);
    return state;
}

} // namespace NubixSim
