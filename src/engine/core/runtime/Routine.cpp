/*
 * Each co_await in a routine stores its wait in the promise here and then suspends;
 * RoutineScheduler reads that wait after resume() returns and picks the queue and deadline from
 * it.
 */
#include "engine/core/runtime/Routine.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"

#include <fmt/format.h>

namespace Engine {

Routine::promise_type::Awaiter Routine::promise_type::await_transform(NextFrame) {
    wait = {WaitKind::NextFrame, 0, {}};
    return {};
}
Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitSeconds w) {
    wait = {WaitKind::GameTime, w.seconds, {}};
    return {};
}
Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitRealtime w) {
    wait = {WaitKind::RealTime, w.seconds, {}};
    return {};
}
Routine::promise_type::Awaiter Routine::promise_type::await_transform(WaitUntil w) {
    // Moved into the promise, because the scheduler calls the condition again on later frames.
    wait = {WaitKind::Until, 0, std::move(w.condition)};
    return {};
}

RoutineHandle::RoutineHandle(uint64_t id, std::string name, Behaviour* owner)
    : _id(id), _name(std::move(name)), _owner(owner) {}

bool RoutineHandle::IsRunning() const {
    // The id alone cannot reach a scheduler, so a handle with no owner, or whose owner is gone,
    // answers false.
    Behaviour* owner = _owner.Get();
    return _id != 0 && owner && owner->runtime().routines().IsRunning(_id);
}

std::string RoutineHandle::ToString() const {
    if (_id == 0)
        return "Routine#none";
    return _name.empty() ? fmt::format("Routine#{0}", _id) : fmt::format("Routine#{0} {1}", _id, _name);
}

} // namespace Engine
