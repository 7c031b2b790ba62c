#pragma once

#include "Clock.h"

#include <atomic>

namespace NubixSim {

// A clock that moves only when told to; for tests of the models' timing.
class ManualClock : public Clock {
public:
    explicit ManualClock(double start = 0.0) : _now(start) {}
    double Now() const override { return _now.load(); }
    void Set(double seconds) { _now.store(seconds); }
    void Advance(double seconds) { _now.store(_now.load() + seconds); }

private:
    std::atomic<double> _now;
};

} // namespace NubixSim
