#pragma once

namespace NubixSim {

// Seconds on a monotonic time line. The models read time only through this, so tests can step it.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;

    // The process-wide steady clock; 0 is the first call.
    static const Clock& Steady();
};

} // namespace NubixSim
