#pragma once

namespace Engine {

class Runtime;

// Something a runtime runs at one fixed slot of every frame: physics, a scenario, a session transport, a
// viewer. Register it with Runtime::AddService; services of one slot run in registration order.
//
// One frame (Runtime::Step), in order; the engine's other comments and READMEs point here:
//   1. the clock is read, the new deltas set; objects created during the last frame join the update list;
//      then Input services, before anything else sees the frame: messages from outside the scene arrive here.
//   2. OnStart of the behaviours enabled and active for the first time.
//   3. For each fixed physics step of accumulated game time (Time::deltaTime() is the fixed delta): every
//      OnPhysicsStep, then FixedStep services: the physics simulates the step, then dispatches its trigger
//      and collision callbacks.
//   4. Every OnUpdate, then Update services, before any routine resumes: they see the frame state a
//      behaviour's OnUpdate saw (a scenario's due steps run here).
//   5. Due routines resume, then Routines services.
//   6. End-of-frame destroys (OnDisable, OnDestroy), then Destroys services: the scene as the next frame
//      will find it.
//   7. Present services, outside the frame's lifecycle: draw or send out what the frame produced.
// Steps 2 to 5 run only while playing; an edited scene runs 1, 6 and 7. Objects created during a frame join
// at the start of the next one. Within a step behaviours run by execution order, then creation order. Time
// and Application answer for this runtime inside every slot.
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
