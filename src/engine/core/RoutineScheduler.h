#pragma once

#include "engine/core/Ref.h"
#include "engine/core/Routine.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Engine {

class Behaviour;
struct TimeState;

// Owns every running routine of one runtime. Main thread only.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const TimeState& time);
    ~RoutineScheduler();

    RoutineHandle Start(Behaviour& owner, Routine routine, std::string name);
    void Stop(uint64_t id);
    void StopAll(Behaviour& owner);
    bool IsRunning(uint64_t id) const;
    // Resumes every routine whose wait is over; routines started or resumed in this frame wait for the next.
    void ResumeDue(uint64_t frame);
    size_t Count() const { return _byId.size(); }

private:
    struct State {
        uint64_t id;
        std::string name;
        Behaviour* owner;
        std::coroutine_handle<Routine::promise_type> handle;
        uint64_t lastStepFrame = 0;
        double deadline = 0;
        bool running = false; // inside resume()
        bool stopped = false;
    };
    // Resumes one step; returns false when the routine is over (ended, threw or was stopped meanwhile).
    bool Step(State& state);
    void Finish(State& state);
    bool Due(const State& state, uint64_t frame) const;

    const TimeState& _time;
    uint64_t _nextId = 1;
    uint64_t _currentFrame = 0;
    size_t _finished = 0; // ended states still in _states
    std::vector<std::unique_ptr<State>> _states;
    std::unordered_map<uint64_t, State*> _byId;
};

} // namespace Engine
