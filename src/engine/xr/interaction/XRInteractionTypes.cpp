/*
 * Registers the interaction types and describes the two select event records to the reflection
 * layer. The records hold references only, so their descriptions are a type name and two fields
 * each, while the other types describe themselves beside their own code.
 */
#include "engine/xr/interaction/XRInteractionTypes.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "engine/xr/interaction/SelectEnterEventArgs.h"
#include "engine/xr/interaction/SelectExitEventArgs.h"
#include "engine/xr/interaction/XRBaseInteractor.h"
#include "engine/xr/interaction/XRDeviceSimulator.h"
#include "engine/xr/interaction/XRRayInteractor.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"

namespace Engine {

void RegisterXRInteractionTypes() {
    // The event records go in ahead of the interactor and interactable types, whose event fields
    // carry them.
    TypeRegistry::Register<SelectEnterEventArgs>();
    TypeRegistry::Register<SelectExitEventArgs>();
    TypeRegistry::Register<XRBaseInteractor>();
    TypeRegistry::Register<XRRayInteractor>();
    TypeRegistry::Register<XRSimpleInteractable>();
    TypeRegistry::Register<ActionBasedController>();
    TypeRegistry::Register<XRDeviceSimulator>();
}

// The event records have no .cpp of their own.
void SelectEnterEventArgs::Describe(TypeBuilder<SelectEnterEventArgs>& t) {
    t.Name("Engine.SelectEnterEventArgs");
    t.Field("interactorObject", &SelectEnterEventArgs::interactorObject);
    t.Field("interactableObject", &SelectEnterEventArgs::interactableObject);
}

void SelectExitEventArgs::Describe(TypeBuilder<SelectExitEventArgs>& t) {
    // The field names match those of the enter record, so code that looks fields up by name can
    // handle both events alike.
    t.Name("Engine.SelectExitEventArgs");
    t.Field("interactorObject", &SelectExitEventArgs::interactorObject);
    t.Field("interactableObject", &SelectExitEventArgs::interactableObject);
}

} // namespace Engine
