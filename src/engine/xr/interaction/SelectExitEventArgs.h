#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace Engine {

class XRBaseInteractor;
class XRSimpleInteractable;

// What a select-exited event carries: who let go of what.
struct SelectExitEventArgs {
    Ref<XRBaseInteractor> interactorObject;
    Ref<XRSimpleInteractable> interactableObject;

    static void Describe(TypeBuilder<SelectExitEventArgs>& t);
};

} // namespace Engine
