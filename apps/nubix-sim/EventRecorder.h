#pragma once

#include "EventSink.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace NubixSim {

// Keeps every event in arrival order; for running simulated devices inside a test.
class EventRecorder : public EventSink {
public:
    using Events = std::vector<nlohmann::ordered_json>;

    void Emit(const nlohmann::ordered_json& event) override;

    Events All() const;
    // Events of one kind ("action", "error", ...), optionally of one device.
    Events Of(const std::string& kind, const std::string& device = {}) const;
    bool WaitFor(const std::function<bool(const Events&)>& predicate, std::chrono::milliseconds timeout);
    // Waits for an event of `kind` (and `device`, when given).
    bool WaitForKind(const std::string& kind, const std::string& device, std::chrono::milliseconds timeout);
    void Clear();

private:
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    Events _events;
};

} // namespace NubixSim
