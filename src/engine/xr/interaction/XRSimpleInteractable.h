#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/interaction/SelectEnterEventArgs.h"
#include "engine/xr/interaction/SelectExitEventArgs.h"

namespace Engine {

class XRBaseInteractor;

// Something an interactor can select: its object's colliders, or its children's, are what a ray hits. One
// interactor selects it at a time; a second one takes it over (the first gets its exit first). Its events
// are scene fields, so a scene binds behaviours to them.
class XRSimpleInteractable : public Behaviour {
public:
    EventHook<SelectEnterEventArgs> selectEntered;
    EventHook<SelectExitEventArgs> selectExited;

    bool isSelected() const { return _selectedBy.IsAlive(); }
    XRBaseInteractor* selectingInteractor() const { return _selectedBy.Get(); }

    // Ends a selection in progress.
    void OnDisable() override;

    static void Describe(TypeBuilder<XRSimpleInteractable>& t);

private:
    friend class XRBaseInteractor;
    Ref<XRBaseInteractor> _selectedBy;
};

} // namespace Engine
