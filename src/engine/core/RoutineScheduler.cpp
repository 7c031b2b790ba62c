/*
 * Runs coroutines step by step for the behaviours that own them. Start runs the first step at
 * once; ResumeDue later resumes those whose wait is over, and Step works out the next deadline. A
 * routine that ends, throws or is stopped goes through Finish, which destroys the coroutine and
 * unlinks its id, while the emptied state stays in the list until ResumeDue sweeps it out.
 */
#include "engine/core/RoutineScheduler.h"

#include "engine/core/Behaviour.h"
#include "engine/core/Runtime.h"
#include "engine/core/Time.h"

#include <algorithm>

namespace Engine {

RoutineScheduler::RoutineScheduler(const TimeState& time) : _time(time) {}

RoutineScheduler::~RoutineScheduler() {
    for (auto& s : _states)
        if (s->handle)
            s->handle.destroy();
}

RoutineHandle RoutineScheduler::Start(Behaviour& owner, Routine routine, std::string name) {
    ENGINE_ASSERT(routine.Valid(), "starting an empty or already started routine");
    auto state = std::make_unique<State>();
    state->id = _nextId++;
    state->name = std::move(name);
    state->owner = &owner;
    state->handle = routine.Release();
    state->lastStepFrame = _time.frameCount;
    // The State sits behind a unique_ptr, so this reference stays valid when the first step starts
    // more routines and `_states` grows.
    State& s = *state;
    // Registered before the first step, so that the routine can already be stopped from inside it.
    _byId.emplace(s.id, &s);
    owner._routines.push_back(s.id);
    _states.push_back(std::move(state));
    RoutineHandle handle(s.id, s.name);
    if (!Step(s))
        Finish(s);
    return handle;
}

bool RoutineScheduler::Step(State& s) {
    s.running = true;
    s.handle.resume();
    s.running = false;
    s.lastStepFrame = _time.frameCount;
    auto& promise = s.handle.promise();
    if (promise.error) {
        std::exception_ptr error = std::exchange(promise.error, nullptr);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            s.owner->runtime().LogFailure(
                *s.owner, ("routine " + RoutineHandle(s.id, s.name).ToString()).c_str(), e.what());
        } catch (...) {
            s.owner->runtime().LogFailure(*s.owner, "routine", "unknown exception");
        }
        return false;
    }
    // Stop() on a running routine only sets the flag, so it is read after resume() returns; false
    // makes the caller run Finish.
    if (s.stopped || s.handle.done())
        return false;
    // The wait counts from this step: at game time 2.0, a wait of 0.5 seconds gives a deadline of
    // 2.5.
    if (promise.wait.kind == WaitKind::GameTime)
        s.deadline = _time.time + promise.wait.seconds;
    else if (promise.wait.kind == WaitKind::RealTime)
        s.deadline = _time.realtime + promise.wait.seconds;
    return true;
}

void RoutineScheduler::Finish(State& s) {
    if (s.handle) {
        // Destroying the coroutine runs the destructors of its locals. With the handle emptied
        // first, code they call finds nothing to destroy a second time.
        auto handle = std::exchange(s.handle, {});
        handle.destroy();
    }
    s.stopped = true;
    ++_finished;
    if (s.owner)
        std::erase(s.owner->_routines, s.id);
    _byId.erase(s.id);
}

void RoutineScheduler::Stop(uint64_t id) {
    auto it = _byId.find(id);
    if (it == _byId.end())
        return;
    State& s = *it->second;
    s.stopped = true;
    // A routine that stops itself is destroyed once its current step has returned.
    if (!s.running)
        Finish(s);
}

void RoutineScheduler::StopAll(Behaviour& owner) {
    // A copy, because Finish erases ids from the owner's list during the loop.
    std::vector<uint64_t> ids = owner._routines;
    for (uint64_t id : ids)
        Stop(id);
}

bool RoutineScheduler::IsRunning(uint64_t id) const {
    auto it = _byId.find(id);
    return it != _byId.end() && !it->second->stopped;
}

bool RoutineScheduler::Due(const State& s, uint64_t frame) const {
    // A routine last stepped at frame count 7 is refused for frame 7 and can be due from 8 on.
    if (s.stopped || s.running || s.lastStepFrame >= frame)
        return false;
    const auto& wait = s.handle.promise().wait;
    switch (wait.kind) {
    case WaitKind::None:
    case WaitKind::NextFrame:
        return true;
    // Waits are given in float seconds; a microsecond of slack keeps 0.3f from missing the frame at 0.3.
    case WaitKind::GameTime:
        return _time.time + 1e-6 >= s.deadline;
    case WaitKind::RealTime:
        return _time.realtime + 1e-6 >= s.deadline;
    case WaitKind::Until:
        // A missing condition counts as met, so an empty function is not called.
        return !wait.condition || wait.condition();
    }
    return true;
}

void RoutineScheduler::ResumeDue(uint64_t frame) {
    _currentFrame = frame;
    // Index loop: steps may start routines (appended) or stop others (marked, destroyed in place).
    for (size_t i = 0; i < _states.size(); ++i) {
        State& s = *_states[i];
        if (!s.handle || !Due(s, frame))
            continue;
        // The routine is kept but not resumed, and its deadline is not moved.
        if (!s.owner->_created || s.owner->IsBroken())
            continue;
        if (!Step(s))
            Finish(s);
    }
    // Erasing waits until the loop is over, since doing it earlier would shift the indexes and
    // could free a State still in use.
    if (_finished > 0) {
        std::erase_if(_states, [](const std::unique_ptr<State>& s) { return !s->handle; });
        _finished = 0;
    }
}

} // namespace Engine
