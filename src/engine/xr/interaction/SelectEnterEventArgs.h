#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace Engine {

class XRBaseInteractor;
class XRSimpleInteractable;

// What a select-entered event carries: who selected what. A record, so scene bindings of the event can
// name a method that takes it.
struct SelectEnterEventArgs {
    Ref<XRBaseInteractor> interactorObject;
    Ref<XRSimpleInteractable> interactableObject;

    static void Describe(TypeBuilder<SelectEnterEventArgs>& t);
};

} // namespace Engine
