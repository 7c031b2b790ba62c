#pragma once

#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace NubixSim {

// One action as the component received it; `error` is empty when the action was accepted.
struct ActionRecord {
    double time = 0.0;
    std::string action;
    std::string payload;
    std::string error;
};

// A simulated device component. Not thread-safe: its device serialises all calls.
class Component {
public:
    static constexpr std::size_t HistoryLimit = 256;

    virtual ~Component() = default;
    virtual std::string Type() const = 0;

    // Returns an error text, empty when the action was accepted. Either way it enters the history.
    std::string Apply(const std::string& action, std::string_view payload, double now);
    // The variable's value as ASCII text; nothing (and `error` set) for a variable the component lacks.
    std::optional<std::string> Get(const std::string& variable, double now, std::string& error);
    // Back to the power-on state; the history keeps what came before.
    void Reset(double now);

    std::optional<std::string> LastPayload(const std::string& action) const;
    const std::deque<ActionRecord>& History() const { return _history; }
    // Everything the view and `show` display: {"type": ..., "last": {action: payload}, ...model fields}.
    nlohmann::ordered_json State(double now);

protected:
    virtual std::vector<std::string> Actions() const = 0;
    virtual std::vector<std::string> Variables() const = 0;
    virtual std::string OnAction(const std::string& action, std::string_view payload, double now) = 0;
    virtual std::string OnGet(const std::string& variable, double now) = 0;
    virtual void OnReset(double now) = 0;
    virtual void Describe(nlohmann::ordered_json& state, double now) = 0;

private:
    std::map<std::string, std::string> _lastPayload;
    std::deque<ActionRecord> _history;
};

} // namespace NubixSim
