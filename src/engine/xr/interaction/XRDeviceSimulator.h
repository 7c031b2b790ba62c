#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Vector3.h"
#include "engine/xr/interaction/XRSimulatedControllerState.h"
#include "engine/xr/interaction/XRSimulatedHMDState.h"

#include <optional>

namespace Engine {

class SceneObject;

// The desktop device simulator: a simulated headset and two controllers whose states it owns. The states
// are made on creation (the headset at headsetStartPosition, each controller at its offset from it) and
// stay until the simulator is destroyed; code may change them, or empty one, through the accessors. Every
// frame (OnUpdate, execution order -500, so before most behaviours) it moves the scene objects that stand
// for the devices (`headset`, `leftController`, `rightController`, each optional) to their devices' poses.
class XRDeviceSimulator : public Behaviour {
public:
    Vector3 headsetStartPosition{0, 1.6f, 0};
    Vector3 leftControllerOffset{-0.15f, -0.3f, 0.35f};
    Vector3 rightControllerOffset{0.15f, -0.3f, 0.35f};
    Ref<SceneObject> headset;
    Ref<SceneObject> leftController;
    Ref<SceneObject> rightController;

    std::optional<XRSimulatedHMDState>& hmdState() { return _hmd; }
    std::optional<XRSimulatedControllerState>& leftControllerState() { return _left; }
    std::optional<XRSimulatedControllerState>& rightControllerState() { return _right; }

    // Moves the headset (device and every eye) and both controllers by `delta`, keeping their offsets.
    void TranslateRig(Vector3 delta);

    void OnCreate() override;
    void OnUpdate() override;

    static constexpr int Order = -500;
    static constexpr float HalfEyeDistance = 0.032f;
    static void Describe(TypeBuilder<XRDeviceSimulator>& t);

private:
    std::optional<XRSimulatedHMDState> _hmd;
    std::optional<XRSimulatedControllerState> _left;
    std::optional<XRSimulatedControllerState> _right;
};

} // namespace Engine
