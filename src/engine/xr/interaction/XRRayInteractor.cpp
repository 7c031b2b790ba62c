/*
 * Turns a ray cast and a controller's select input into selections. Each update first refreshes
 * the hover target and hit point, then compares the input with its state in the previous update
 * and calls the base class's SelectEnter or SelectExit on a change. The order matters, since a
 * press selects what this update's cast has found.
 */
#include "engine/xr/interaction/XRRayInteractor.h"

#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/RaycastHit.h"
#include "engine/xr/interaction/ActionBasedController.h"
#include "engine/xr/interaction/XRSimpleInteractable.h"

namespace Engine {

void XRRayInteractor::Describe(TypeBuilder<XRRayInteractor>& t) {
    t.Name("Engine.XRRayInteractor");
    t.Field("selectEntered", &XRRayInteractor::selectEntered);
    t.Field("selectExited", &XRRayInteractor::selectExited);
    t.Field("maxRaycastDistance", &XRRayInteractor::maxRaycastDistance, AtLeast(0));
    t.Field("raycastMask", &XRRayInteractor::raycastMask);
    t.Method("SelectExit", &XRRayInteractor::SelectExit);
    t.Method("SelectObject", &XRRayInteractor::SelectObject);
}

void XRRayInteractor::OnUpdate() {
    // Cleared first, so a miss or an absent physics world leaves no target or point from the
    // previous update.
    _hovered.Reset();
    _hitPoint.reset();
    if (const PhysicsWorld* world = PhysicsWorld::Of(runtime())) {
        RaycastHit hit;
        const Transform& t = transform();
        if (world->Raycast(t.position(), t.forward(), hit, maxRaycastDistance, raycastMask)) {
            _hitPoint = hit.point;
            if (hit.collider)
                if (auto* target = hit.collider->GetComponentInParent<XRSimpleInteractable>();
                    target && target->isActiveAndEnabled())
                    _hovered = Ref<XRSimpleInteractable>(target);
        }
    }
    const auto* controller = GetComponentInParent<ActionBasedController>();
    // A missing or disabled controller counts as not pressed, so disabling it while the input is
    // held ends the selection at the next update.
    const bool pressed = controller && controller->isActiveAndEnabled() && controller->selectPressed();
    // Edges, not levels: a selection made by name (SelectObject) stays until the input is pressed and
    // released, or SelectExit.
    if (hasSelection() && _wasPressed && !pressed)
        SelectExit();
    if (pressed && !_wasPressed)
        if (XRSimpleInteractable* target = _hovered.Get())
            SelectEnter(*target);
    _wasPressed = pressed;
}

void XRRayInteractor::OnDisable() {
    XRBaseInteractor::OnDisable();
    _hovered.Reset();
    _hitPoint.reset();
    // With this reset, an input still held when the interactor is enabled again counts as a fresh
    // press.
    _wasPressed = false;
}

} // namespace Engine
