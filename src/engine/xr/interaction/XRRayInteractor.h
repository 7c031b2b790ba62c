#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/math/Vector3.h"
#include "engine/physics/LayerMask.h"
#include "engine/xr/interaction/XRBaseInteractor.h"

#include <cstdint>
#include <optional>

namespace Engine {

class XRSimpleInteractable;

// An interactor that points a ray along its object's forward axis. Every OnUpdate it casts the ray through
// the runtime's physics world (no world: it hits nothing); the interactable on the hit collider's object or
// one of its parents is hovered. Pressing the select input of the controller on its object or a parent while
// an interactable is hovered selects it; releasing the input ends the selection. A press that starts while
// nothing is hovered selects nothing until it is released and pressed again. A selection made by name
// (SelectObject) lasts until the input is pressed and released, or SelectExit.
class XRRayInteractor : public XRBaseInteractor {
public:
    float maxRaycastDistance = 30.0f;
    uint32_t raycastMask = LayerMask::Everything;

    XRSimpleInteractable* hovered() const { return _hovered.Get(); }
    // Where the last cast hit anything, interactable or not.
    const std::optional<Vector3>& hitPoint() const { return _hitPoint; }

    void OnUpdate() override;
    void OnDisable() override;

    static void Describe(TypeBuilder<XRRayInteractor>& t);

private:
    Ref<XRSimpleInteractable> _hovered;
    std::optional<Vector3> _hitPoint;
    bool _wasPressed = false;
};

} // namespace Engine
