#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/interaction/SelectEnterEventArgs.h"
#include "engine/xr/interaction/SelectExitEventArgs.h"

#include <string>

namespace Engine {

class XRSimpleInteractable;

// Something that selects interactables: at most one at a time. On a select the interactor's selectEntered
// runs first, then the interactable's; on a release the same order with selectExited. Disabling either
// side ends the selection.
class XRBaseInteractor : public Behaviour {
public:
    EventHook<SelectEnterEventArgs> selectEntered;
    EventHook<SelectExitEventArgs> selectExited;

    XRSimpleInteractable* selected() const;
    bool hasSelection() const { return selected() != nullptr; }

    // Selects `interactable`, ending this interactor's selection and any other interactor's hold on it
    // first. Does nothing when it is already selected by this interactor, or is not active and enabled.
    void SelectEnter(XRSimpleInteractable& interactable);
    // Ends the selection, if any.
    void SelectExit();
    // By-name form for scenarios and the viewer: selects the interactable of the scene object at `path`
    // (a path from a root, or a name), as if the ray pointed at it; warns when there is none.
    void SelectObject(std::string path);

    void OnDisable() override;

    static void Describe(TypeBuilder<XRBaseInteractor>& t);

private:
    Ref<XRSimpleInteractable> _selected;
};

} // namespace Engine
