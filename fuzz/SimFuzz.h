#pragma once

// The simulator's side: an event sink that keeps nothing, and devices that are never started (no broker).

#include "EventSink.h"

namespace Fuzz {

class NullEvents : public NubixSim::EventSink {
public:
    void Emit(const nlohmann::ordered_json& event) override { count += event.size(); }
    std::size_t count = 0;
};

} // namespace Fuzz
