#pragma once

#include "engine/core/runtime/RuntimeService.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>

namespace Engine {
class Runtime;
}

// Writes every ball's position and velocity after each physics step, as CSV:
//   step,time,ball,x,y,z,vx,vy,vz
// one row per ball (a simulated body whose object is named by the ball convention, "Ball01".."Ball15" or a
// name containing "BallCue") per step, balls in the order they joined the world. `step` counts physics steps
// from 1, `time` is the game time at the end of the step. Floats are written with nine significant digits,
// so a float reads back bit for bit. A service of the fixed-step slot: add it after the physics world, so
// that it runs after each step's simulation and events.
class BallTrace : public Engine::RuntimeService {
public:
    static constexpr std::string_view Header = "step,time,ball,x,y,z,vx,vy,vz";

    explicit BallTrace(std::unique_ptr<std::ostream> out);
    ~BallTrace() override;

    // Opens `path` for writing (replacing it) and adds the trace to `runtime`; throws Engine::LoadError
    // naming the file when it cannot be opened.
    static BallTrace& Install(Engine::Runtime& runtime, const std::string& path);

    // Whether an object of this name is traced.
    static bool IsBallName(std::string_view name);

    void RunSlot(Engine::Runtime& runtime) override;

    uint64_t steps() const { return _steps; }
    // False once a write has failed (disk full); the failure is logged once.
    bool good() const { return !_failed; }

private:
    std::unique_ptr<std::ostream> _out;
    uint64_t _steps = 0;
    bool _failed = false;
};
