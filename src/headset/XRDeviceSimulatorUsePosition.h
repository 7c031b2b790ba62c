#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

// Starts the desktop device simulator's headset at this object's position: before the first frame the
// simulated headset's device and centre eye, and both controllers, move by (this object's world position -
// the headset's device position), so the controllers keep their offsets to the headset. Rotations, eye
// positions, tracking and inputs stay as they are. When any of the three states is empty nothing changes.
// Needs the simulator on the same object.
class XRDeviceSimulatorUsePosition : public Engine::Behaviour {
public:
    void OnStart() override;

    static void Describe(Engine::TypeBuilder<XRDeviceSimulatorUsePosition>& t);
};
