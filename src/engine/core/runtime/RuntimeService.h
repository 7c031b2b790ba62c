#pragma once

namespace Engine {

class Runtime;

// Something a runtime runs at one fixed slot of every frame: physics, a scenario, a session transport, a
// viewer. Register it with Runtime::AddService; services of one slot run in registration order.
//
// One frame (Runtime::Step), in order:
//   Input      before anything else sees the frame: the new deltas are set, objects created last frame
//              have joined, OnStart has not run yet. Messages from outside the scene arrive here.
//   FixedStep  once per fixed physics step (game time accumulated, Time::deltaTime() is the fixed delta),
//              after every behaviour's OnPhysicsStep of that step: simulate, then dispatch its events.
//   Update     right after every behaviour's OnUpdate, before any routine resumes: sees the frame state
//              a behaviour's OnUpdate sees.
//   Routines   after the due routines have resumed, before the end-of-frame destroys.
//   Destroys   after the end-of-frame destroys: the scene as the next frame will find it.
//   Present    last, outside the frame's lifecycle: draw or send out what the frame produced.
// FixedStep, Update and Routines run only while playing; Input, Destroys and Present also in edit mode.
// Time and Application answer for this runtime inside every slot.
class RuntimeService {
public:
    enum class Slot { Input, FixedStep, Update, Routines, Destroys, Present };

    explicit RuntimeService(Slot slot) : _slot(slot) {}
    virtual ~RuntimeService() = default;

    Slot slot() const { return _slot; }
    // Called at the service's slot: once per frame, or once per fixed step in FixedStep.
    virtual void RunSlot(Runtime& runtime) = 0;

private:
    Slot _slot;
};

} // namespace Engine
