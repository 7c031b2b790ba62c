/*
 * Lets go when the interactable is disabled: the release is passed to the interactor's SelectExit,
 * which clears the links on both sides and raises both exit events.
 */
#include "engine/xr/interaction/XRSimpleInteractable.h"

#include "engine/core/reflection/FieldCodec.h"
#include "engine/xr/interaction/XRBaseInteractor.h"

namespace Engine {

void XRSimpleInteractable::Describe(TypeBuilder<XRSimpleInteractable>& t) {
    t.Name("Engine.XRSimpleInteractable");
    t.Field("selectEntered", &XRSimpleInteractable::selectEntered);
    t.Field("selectExited", &XRSimpleInteractable::selectExited);
}

void XRSimpleInteractable::OnDisable() {
    if (XRBaseInteractor* interactor = _selectedBy.Get())
        interactor->SelectExit();
}

} // namespace Engine
