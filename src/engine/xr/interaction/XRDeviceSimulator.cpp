/*
 * Holds the poses of a simulated headset and two controllers and copies them onto scene objects.
 * OnCreate fills the three states, TranslateRig shifts them and OnUpdate writes them out, so a
 * shift shows on the scene objects at the next update. Each state is optional, and an emptied one
 * is skipped by both the shift and the copy.
 */
#include "engine/xr/interaction/XRDeviceSimulator.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/FieldCodec.h"

namespace Engine {

void XRDeviceSimulator::Describe(TypeBuilder<XRDeviceSimulator>& t) {
    t.Name("Engine.XRDeviceSimulator");
    t.ExecutionOrder(Order);
    t.Field("headsetStartPosition", &XRDeviceSimulator::headsetStartPosition);
    t.Field("leftControllerOffset", &XRDeviceSimulator::leftControllerOffset);
    t.Field("rightControllerOffset", &XRDeviceSimulator::rightControllerOffset);
    t.Field("headset", &XRDeviceSimulator::headset);
    t.Field("leftController", &XRDeviceSimulator::leftController);
    t.Field("rightController", &XRDeviceSimulator::rightController);
    t.Method("TranslateRig", &XRDeviceSimulator::TranslateRig);
}

void XRDeviceSimulator::OnCreate() {
    XRSimulatedHMDState hmd;
    hmd.devicePosition = headsetStartPosition;
    hmd.centerEyePosition = headsetStartPosition;
    // The eyes sit 0.032 either side of the centre on x: from the default start (0, 1.6, 0) they
    // are at (-0.032, 1.6, 0) and (0.032, 1.6, 0).
    hmd.leftEyePosition = headsetStartPosition + Vector3{-HalfEyeDistance, 0, 0};
    hmd.rightEyePosition = headsetStartPosition + Vector3{HalfEyeDistance, 0, 0};
    _hmd = hmd;
    XRSimulatedControllerState left;
    left.devicePosition = headsetStartPosition + leftControllerOffset;
    _left = left;
    XRSimulatedControllerState right;
    right.devicePosition = headsetStartPosition + rightControllerOffset;
    _right = right;
}

void XRDeviceSimulator::TranslateRig(Vector3 delta) {
    if (_hmd) {
        _hmd->devicePosition = _hmd->devicePosition + delta;
        _hmd->centerEyePosition = _hmd->centerEyePosition + delta;
        _hmd->leftEyePosition = _hmd->leftEyePosition + delta;
        _hmd->rightEyePosition = _hmd->rightEyePosition + delta;
    }
    // Loops over pointers to the optionals, so the states themselves are moved and not copies of
    // them.
    for (auto* state : {&_left, &_right})
        if (*state)
            (*state)->devicePosition = (*state)->devicePosition + delta;
}

void XRDeviceSimulator::OnUpdate() {
    // An unset reference or an emptied state leaves the scene object where it is.
    if (SceneObject* target = headset.Get(); target && _hmd)
        target->transform().SetPositionAndRotation(_hmd->devicePosition, _hmd->deviceRotation);
    if (SceneObject* target = leftController.Get(); target && _left)
        target->transform().SetPositionAndRotation(_left->devicePosition, _left->deviceRotation);
    if (SceneObject* target = rightController.Get(); target && _right)
        target->transform().SetPositionAndRotation(_right->devicePosition, _right->deviceRotation);
}

} // namespace Engine
