#pragma once

#include "engine/core/objects/Component.h"
#include "engine/core/runtime/Routine.h"
#include "engine/core/objects/SceneObject.h" // completes Component's look-ups

#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class Collider;
class Collision;
class Runtime;

// A component with an enabled flag and lifecycle steps, all called by the runtime on the main thread.
//
// Lifecycle, in order:
//  1. OnCreate     once, when the behaviour is created (scene load, AddComponent, Instantiate), inside that
//                  call, after every object of the same load has been built and its fields set.
//  2. OnEnable     after OnCreate when enabled and active in the hierarchy; again on every re-enable or
//                  re-activation.
//  3. OnStart      once, at the start of the first frame in which the behaviour is enabled and active,
//                  before any OnPhysicsStep or OnUpdate of that frame.
//  4. Every frame, while enabled and active: OnPhysicsStep for each fixed step (0.02 s of game time by
//                  default) with the trigger and collision callbacks of that step (collected during the
//                  step, dispatched after it), then OnUpdate; the frame's whole order is in RuntimeService.h.
//  5. OnDisable    when disabled or deactivated, and before OnDestroy if still enabled.
//  6. OnDestroy    once, at the end of the frame in which Destroy was requested, or when the scene closes.
//  OnSettingChanged(field) fires when a serialised field is set through the type registry (the inspector, a
//  scenario, a test) while the scene runs or is edited; runtime().IsPlaying() tells the two apart.
//
// Within one step, behaviours run by their type's execution order (lower first; default 0), ties by creation
// order. A step that throws is caught and logged with the object's path and the type, and the behaviour gets
// no further lifecycle calls. Routines started by a behaviour end when it is destroyed or its object is
// deactivated; disabling the behaviour alone does not stop them.
class Behaviour : public Component {
public:
    Behaviour() = default;
    ~Behaviour() override;

    bool enabled() const { return _enabled; }
    void SetEnabled(bool enabled);
    // Enabled, active in the hierarchy, created, not broken and not being destroyed.
    bool isActiveAndEnabled() const;
    // A lifecycle step threw; the runtime calls this behaviour no more.
    bool IsBroken() const { return _broken; }
    // The runtime of this behaviour's scene.
    Runtime& runtime() const;

    virtual void OnCreate() {}
    virtual void OnEnable() {}
    virtual void OnStart() {}
    virtual void OnUpdate() {}
    virtual void OnPhysicsStep() {}
    virtual void OnTriggerEnter(Collider& /*other*/) {}
    virtual void OnTriggerStay(Collider& /*other*/) {}
    virtual void OnTriggerExit(Collider& /*other*/) {}
    virtual void OnCollisionEnter(Collision& /*collision*/) {}
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnSettingChanged(std::string_view /*fieldName*/) {}

    // Runs the routine's first step inside this call; later steps run in the frame's routine stage.
    // `name` appears in the handle's text form ("Routine#7 ScoredCoroutine").
    RoutineHandle StartRoutine(Routine routine, std::string_view name = {});
    void StopRoutine(const RoutineHandle& handle);
    void StopAllRoutines();
    // Handles of this behaviour's routines that have not ended.
    std::vector<RoutineHandle> RunningRoutines() const;

private:
    friend class Runtime;
    friend class Scene;
    friend class SceneObject;
    friend class RoutineScheduler;
    friend class SceneLoader;
    bool _enabled = true;
    bool _created = false;
    bool _started = false;
    bool _enableCalled = false; // OnEnable ran and OnDisable has not yet
    bool _destroyCalled = false;
    bool _broken = false;
    bool _registered = false; // known to the runtime's update list
    int _order = 0;
    uint64_t _sequence = 0;
    // Positions in the runtime's update, physics-step and waiting-to-start lists: leaving them needs no
    // search.
    size_t _updateSlot = NoSlot;
    size_t _physicsSlot = NoSlot;
    size_t _startSlot = NoSlot;
    bool _physicsStep = true; // the type has an OnPhysicsStep of its own (or is not registered)
    static constexpr size_t NoSlot = ~size_t{0};
    std::vector<uint64_t> _routines;
};

} // namespace Engine
