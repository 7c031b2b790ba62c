/*
 * Measures elapsed seconds from a starting point taken when the one shared instance is built.
 */
#include "Clock.h"

#include <chrono>

namespace NubixSim {
namespace {

class SteadyClock : public Clock {
public:
    double Now() const override {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - _start).count();
    }

private:
    std::chrono::steady_clock::time_point _start = std::chrono::steady_clock::now();
};

} // namespace

const Clock& Clock::Steady() {
    // Built on the first call, which sets the zero point; later calls return the same object.
    static const SteadyClock clock;
    return clock;
}

} // namespace NubixSim
