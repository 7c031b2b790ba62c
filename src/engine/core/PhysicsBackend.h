#pragma once

namespace Engine {

// The runtime's view of a physics world. Simulate advances it by one fixed step; DispatchEvents then calls
// the trigger and collision callbacks collected during that step, outside the physics engine's own callbacks.
class PhysicsBackend {
public:
    virtual ~PhysicsBackend() = default;
    virtual void Simulate(float fixedDeltaTime) = 0;
    virtual void DispatchEvents() = 0;
};

} // namespace Engine
