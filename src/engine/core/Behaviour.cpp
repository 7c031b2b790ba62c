/*
 * Ties a behaviour to the current runtime: changes of its enabled flag are reported there, and its
 * routines are run by that runtime's scheduler while the behaviour holds only their ids.
 */
#include "engine/core/Behaviour.h"

#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"

namespace Engine {

Behaviour::~Behaviour() {
    if (Runtime* runtime = Runtime::Current()) {
        // The scheduler keeps a plain pointer to the owner, so routines must be stopped while this
        // object still exists; finishing them also edits `_routines`.
        if (!_routines.empty())
            runtime->routines().StopAll(*this);
        if (_registered)
            runtime->ForgetBehaviour(*this);
    }
}

void Behaviour::SetEnabled(bool enabled) {
    if (_enabled == enabled)
        return;
    _enabled = enabled;
    if (Runtime* runtime = Runtime::Current(); runtime && _registered)
        runtime->OnEnabledChanged(*this);
}

bool Behaviour::isActiveAndEnabled() const {
    return _enabled && _created && !_broken && !IsDestroyRequested() && sceneObject().activeInHierarchy();
}

RoutineHandle Behaviour::StartRoutine(Routine routine, std::string_view name) {
    return Runtime::Get().routines().Start(*this, std::move(routine), std::string(name));
}

void Behaviour::StopRoutine(const RoutineHandle& handle) {
    if (handle.IsValid())
        Runtime::Get().routines().Stop(handle.Id());
}

void Behaviour::StopAllRoutines() {
    if (!_routines.empty())
        Runtime::Get().routines().StopAll(*this);
}

std::vector<RoutineHandle> Behaviour::RunningRoutines() const {
    std::vector<RoutineHandle> out;
    auto& scheduler = Runtime::Get().routines();
    for (uint64_t id : _routines)
        if (scheduler.IsRunning(id))
            out.emplace_back(id, "");
    return out;
}

} // namespace Engine
