/*
 * Keeps both ends of a selection in step: the interactor's _selected and the interactable's
 * _selectedBy are set in SelectEnter and cleared in SelectExit, before listeners hear of either.
 * SelectObject resolves a path and goes through SelectEnter, while OnDisable goes through
 * SelectExit, so the events are raised on those routes too.
 */
#include "engine/xr/interaction/XRBaseInteractor.h"

#include "engine/base/SafeText.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"

namespace Engine {

void XRBaseInteractor::Describe(TypeBuilder<XRBaseInteractor>& t) {
    t.Name("Engine.XRBaseInteractor");
    t.Field("selectEntered", &XRBaseInteractor::selectEntered);
    t.Field("selectExited", &XRBaseInteractor::selectExited);
    t.Method("SelectExit", &XRBaseInteractor::SelectExit);
    t.Method("SelectObject", &XRBaseInteractor::SelectObject);
}

void XRBaseInteractor::SelectObject(std::string path) {
    SceneObject* object = sceneObject().scene().Find(path, true);
    auto* interactable = object ? object->GetComponent<XRSimpleInteractable>() : nullptr;
    if (!interactable || !interactable->isActiveAndEnabled()) {
        Log::Warning("{0}: no active interactable at '{1}' to select", sceneObject().Path(),
                     SafeText::ForLog(path));
        return;
    }
    SelectEnter(*interactable);
}

XRSimpleInteractable* XRBaseInteractor::selected() const {
    return _selected.Get();
}

void XRBaseInteractor::SelectEnter(XRSimpleInteractable& interactable) {
    if (_selected.Get() == &interactable || !interactable.isActiveAndEnabled())
        return;
    // Both old holds end before the new links are written, so their exit events run first. With A
    // holding X and B holding Y, A selecting Y releases X, then makes B release Y.
    SelectExit();
    if (XRBaseInteractor* other = interactable.selectingInteractor(); other && other != this)
        other->SelectExit();
    _selected = Ref<XRSimpleInteractable>(&interactable);
    interactable._selectedBy = Ref<XRBaseInteractor>(this);
    SelectEnterEventArgs args{Ref<XRBaseInteractor>(this), Ref<XRSimpleInteractable>(&interactable)};
    selectEntered.Invoke(args);
    // A listener may have ended the selection already.
    if (XRSimpleInteractable* still = _selected.Get())
        still->selectEntered.Invoke(args);
}

void XRBaseInteractor::SelectExit() {
    XRSimpleInteractable* interactable = _selected.Get();
    // Cleared before the events, so a listener that calls SelectExit again finds nothing selected
    // and returns at the check below.
    _selected.Reset();
    if (!interactable)
        return;
    // Only a link back to this interactor is cleared, which leaves another interactor's hold
    // untouched.
    if (interactable->_selectedBy.Get() == this)
        interactable->_selectedBy.Reset();
    SelectExitEventArgs args{Ref<XRBaseInteractor>(this), Ref<XRSimpleInteractable>(interactable)};
    selectExited.Invoke(args);
    interactable->selectExited.Invoke(args);
}

void XRBaseInteractor::OnDisable() {
    SelectExit();
}

} // namespace Engine
