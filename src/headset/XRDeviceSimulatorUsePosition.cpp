/*
 * Moves the simulated headset and both controllers once at start, so that the headset lands on
 * this object's position. Nothing moves unless all three states exist.
 */
#include "headset/XRDeviceSimulatorUsePosition.h"

#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/xr/interaction/XRDeviceSimulator.h"

void XRDeviceSimulatorUsePosition::Describe(Engine::TypeBuilder<XRDeviceSimulatorUsePosition>& t) {
    t.Name("XRDeviceSimulatorUsePosition");
    t.Requires<Engine::XRDeviceSimulator>();
}

void XRDeviceSimulatorUsePosition::OnStart() {
    auto* simulator = GetComponent<Engine::XRDeviceSimulator>();
    if (!simulator)
        return;
    auto& hmd = simulator->hmdState();
    auto& left = simulator->leftControllerState();
    auto& right = simulator->rightControllerState();
    if (!hmd || !left || !right)
        return;
    // Taken before devicePosition changes and shared by all, which keeps their spacing: with the
    // object at (0, 1, 2), the headset at the origin and a controller at (1, 0, 0), that
    // controller ends at (1, 1, 2).
    const Engine::Vector3 d = transform().position() - hmd->devicePosition;
    hmd->centerEyePosition = hmd->centerEyePosition + d;
    hmd->devicePosition = hmd->devicePosition + d;
    left->devicePosition = left->devicePosition + d;
    right->devicePosition = right->devicePosition + d;
}
