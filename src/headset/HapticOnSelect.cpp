/*
 * Passes a selection on to the selecting hand's controller as a fixed impulse. Describe publishes
 * the handler under its name, so that a scene can bind it.
 */
#include "headset/HapticOnSelect.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "engine/xr/interaction/XRBaseInteractor.h"

void HapticOnSelect::Describe(Engine::TypeBuilder<HapticOnSelect>& t) {
    t.Name("HapticOnSelect");
    t.Method("SendHapticImpulseForSelectEnter", &HapticOnSelect::SendHapticImpulseForSelectEnter);
}

void HapticOnSelect::SendHapticImpulseForSelectEnter(Engine::SelectEnterEventArgs args) {
    // The interactor arrives as a handle and may be gone by now, in which case no controller is
    // looked for.
    Engine::XRBaseInteractor* interactor = args.interactorObject.Get();
    if (!interactor)
        return;
    if (auto* controller = interactor->GetComponentInParent<Engine::ActionBasedController>())
        controller->SendHapticImpulse(Amplitude, Duration);
}
