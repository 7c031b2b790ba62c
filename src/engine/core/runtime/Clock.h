#pragma once

#include <chrono>

namespace Engine {

// Real time for a runtime. Tests use ManualClock to step real time exactly.
class Clock {
public:
    virtual ~Clock() = default;
    virtual double Now() const = 0; // seconds
};

class SteadyClock : public Clock {
public:
    SteadyClock() : _start(std::chrono::steady_clock::now()) {}
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start;
};

class ManualClock : public Clock {
public:
    double Now() const override { return _now; }
    void Advance(double seconds) { _now += seconds; }
    void Set(double seconds) { _now = seconds; }

private:
    double _now = 0;
};

} // namespace Engine
