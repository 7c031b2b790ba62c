#pragma once

#include <nlohmann/json.hpp>

namespace NubixSim {

// Receives the simulator's events, each one JSON object (the --json line format). Called from the
// devices' network threads and from the command thread at once: implementations must be thread-safe.
class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void Emit(const nlohmann::ordered_json& event) = 0;
};

} // namespace NubixSim
