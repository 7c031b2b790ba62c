#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/RuntimeService.h"
#include "engine/math/Ray.h"
#include "engine/physics/LayerMask.h"
#include "engine/physics/QueryTriggerInteraction.h"

#include <utility>
#include <vector>

namespace Engine {

class Collider;
class Runtime;
class SceneObject;

// One pointer (a mouse, or a scenario standing in for one) over a runtime's colliders. The viewer feeds it
// rays from the mouse; scenarios and tests name objects directly.
//
// Press and Release calls are queued and take effect in the Input slot of the next frame, in call order:
// a ray is cast then against the poses of the last physics step (queries of PhysicsWorld), the pressed
// collider is remembered, and PointerTarget::OnPointerDown / OnPointerUp go to the enabled behaviours of
// that collider's object. So pointer events come before the frame's OnStart, physics and OnUpdate, never
// from inside a physics step, and a behaviour may create or destroy objects in them. A callback that throws
// is logged and that behaviour gets no further lifecycle calls, as with the physics callbacks.
//
// The up event goes to the object that was pressed, wherever the pointer is released; it carries whether
// the release was over the pressed collider. A press whose collider was destroyed before the release ends
// without an up event. A press while one is held first ends the held one, as released elsewhere. Outside
// play mode queued calls are dropped.
//
// One per runtime, owned by it as its service: Install adds it (or returns the one there), Of finds it.
// Main thread only.
class PointerInput : public RuntimeService {
public:
    static PointerInput& Install(Runtime& runtime);
    static PointerInput* Of(const Runtime& runtime);
    // Through Install only.
    explicit PointerInput(std::in_place_t) : RuntimeService(Slot::Input) {}

    // The pointer goes down, or up, where `ray` meets the nearest collider (or over nothing).
    void Press(const Ray& ray);
    void Release(const Ray& ray);
    // As if the ray met `object`'s first enabled collider (nothing is pressed when it has none).
    void PressOn(SceneObject& object);
    // As if the ray met `object`: over the pressed collider when that collider is on `object`.
    void ReleaseOn(SceneObject& object);

    // The collider held down since the last dispatched press, or null.
    Collider* pressed() const;
    bool HasPending() const { return !_pending.empty(); }

    // What the ray may hit.
    float maxDistance = 10000.0f;
    uint32_t layerMask = LayerMask::Everything;
    QueryTriggerInteraction triggers = QueryTriggerInteraction::UseGlobal;

    void RunSlot(Runtime& runtime) override;

private:
    struct Pending {
        bool press = false;
        bool byObject = false;
        Ray ray;
        Ref<SceneObject> object;
    };
    Collider* Resolve(Runtime& runtime, const Pending& pending) const;
    void Down(Runtime& runtime, Collider* collider);
    void Up(Runtime& runtime, bool overPressed);

    std::vector<Pending> _pending;
    Ref<Collider> _pressed;
};

} // namespace Engine
