#pragma once

#include "engine/core/runtime/RuntimeService.h"

namespace Engine {

// The runtime's view of a physics world, run in the FixedStep slot. Simulate advances it by one fixed step;
// DispatchEvents then calls the trigger and collision callbacks collected during that step, outside the
// physics engine's own callbacks.
class PhysicsBackend : public RuntimeService {
public:
    PhysicsBackend() : RuntimeService(Slot::FixedStep) {}
    virtual void Simulate(float fixedDeltaTime) = 0;
    virtual void DispatchEvents() = 0;

    void RunSlot(Runtime& runtime) final;
};

} // namespace Engine
