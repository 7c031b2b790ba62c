/*
 * Connects a behaviour's enabled flag and routines to the runtime of its scene, which holds the
 * scheduler and the update lists. SetEnabled stores the flag first and notifies the runtime only
 * once the behaviour is registered. The routine calls pass through to the scheduler, and _routines
 * holds the ids that the stop and listing calls test.
 */
#include "engine/core/objects/Behaviour.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/internal/RuntimeLifecycle.h"

namespace Engine {

Behaviour::~Behaviour() {
    // Only a behaviour that joined a scene has routines or a place in the update list.
    if (!_routines.empty())
        runtime().routines().StopAll(*this);
    if (_registered)
        RuntimeLifecycle::ForgetBehaviour(runtime(), *this);
}

// Dereferences the owner, which is null until the component is attached. The destructor and
// SetEnabled therefore test _routines or _registered before calling this.
Runtime& Behaviour::runtime() const {
    return sceneObject().scene().runtime();
}

void Behaviour::SetEnabled(bool enabled) {
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    if (_registered)
        RuntimeLifecycle::OnEnabledChanged(runtime(), *this);
}

bool Behaviour::isActiveAndEnabled() const {
    return _enabled && _created && !_broken && !IsDestroyRequested() && sceneObject().activeInHierarchy();
}

RoutineHandle Behaviour::StartRoutine(Routine routine, std::string_view name) {
    Runtime& own = runtime();
    // The first step runs inside this call, maybe between frames: it reads this runtime's time.
    Runtime::ActiveScope active(own);
    RoutineHandle started = own.routines().Start(*this, std::move(routine), std::string(name));
    return RoutineHandle(started.Id(), started.Name(), this);
}

void Behaviour::StopRoutine(const RoutineHandle& handle) {
    if (handle.IsValid())
        runtime().routines().Stop(handle.Id());
}

void Behaviour::StopAllRoutines() {
    if (!_routines.empty())
        runtime().routines().StopAll(*this);
}

std::vector<RoutineHandle> Behaviour::RunningRoutines() const {
    std::vector<RoutineHandle> out;
    auto& scheduler = runtime().routines();
    // An id can still be listed here after its routine ended, so the scheduler decides which ones
    // count.
    for (uint64_t id : _routines)
        if (scheduler.IsRunning(id))
            out.emplace_back(id, "", const_cast<Behaviour*>(this));
    return out;
}

} // namespace Engine
