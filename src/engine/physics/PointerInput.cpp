/*
 * Turns queued pointer presses and releases into calls on the behaviours of scene objects. The
 * four entry points only append to a queue; RunSlot later takes the whole queue, finds the
 * collider for each entry by ray or by object, and drives Down and Up. Both send their event
 * through Dispatch. The handle to the held collider is the state that links a press to its
 * release, across frames if needed.
 */
#include "engine/physics/PointerInput.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/SceneObject.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/RuntimeInvoke.h"
#include "engine/physics/Collider.h"
#include "engine/physics/PhysicsWorld.h"
#include "engine/physics/PointerTarget.h"
#include "engine/physics/RaycastHit.h"

#include <memory>

namespace Engine {

PointerInput& PointerInput::Install(Runtime& runtime) {
    if (PointerInput* existing = Of(runtime))
        return *existing;
    return runtime.AddService(std::make_unique<PointerInput>(std::in_place));
}

PointerInput* PointerInput::Of(const Runtime& runtime) {
    return runtime.FindService<PointerInput>();
}

void PointerInput::Press(const Ray& ray) {
    _pending.push_back({true, false, ray, {}});
}

void PointerInput::Release(const Ray& ray) {
    _pending.push_back({false, false, ray, {}});
}

void PointerInput::PressOn(SceneObject& object) {
    // The object is kept as a handle, so one destroyed before the queue runs resolves to no
    // collider.
    _pending.push_back({true, true, {}, Ref<SceneObject>(object)});
}

void PointerInput::ReleaseOn(SceneObject& object) {
    _pending.push_back({false, true, {}, Ref<SceneObject>(object)});
}

Collider* PointerInput::pressed() const {
    return _pressed.Get();
}

void PointerInput::RunSlot(Runtime& runtime) {
    if (_pending.empty())
        return;
    // Callbacks may press again: those calls wait for the next frame.
    std::vector<Pending> due;
    // Swapping before the play-mode check discards entries queued outside play instead of
    // replaying them once play starts.
    due.swap(_pending);
    if (!runtime.IsPlaying())
        return;
    for (const Pending& pending : due) {
        if (pending.press) {
            // The held press ends before the new one is resolved. Press on A, press on B, release
            // over B gives A down and up(false), then B down and up(true).
            if (_pressed)
                Up(runtime, false);
            Down(runtime, Resolve(runtime, pending));
            continue;
        }
        if (!_pressed) {
            // Clears a handle whose collider is gone.
            _pressed.Reset();
            continue;
        }
        bool over = false;
        // Compares objects rather than calling Resolve, which yields the first enabled collider: a
        // ray may have pressed the object's second one.
        if (pending.byObject)
            over = pending.object && &_pressed->sceneObject() == pending.object.Get() &&
                   _pressed->isActiveAndEnabled();
        else
            over = Resolve(runtime, pending) == _pressed.Get();
        Up(runtime, over);
    }
}

Collider* PointerInput::Resolve(Runtime& runtime, const Pending& pending) const {
    if (pending.byObject) {
        if (!pending.object)
            return nullptr;
        for (Collider* collider : pending.object->GetComponents<Collider>())
            if (collider->isActiveAndEnabled())
                return collider;
        return nullptr;
    }
    PhysicsWorld* world = PhysicsWorld::Of(runtime);
    RaycastHit hit;
    // Without a physics world a ray meets nothing, while presses by object still work.
    if (world == nullptr ||
        !world->Raycast(pending.ray.origin, pending.ray.direction, hit, maxDistance, layerMask, triggers))
        return nullptr;
    return hit.collider;
}

namespace {

// The enabled behaviours of `object` that take pointer events, as handles: a callback may destroy the
// others or add components.
std::vector<Ref<Behaviour>> Targets(SceneObject& object) {
    std::vector<Ref<Behaviour>> targets;
    for (Behaviour* behaviour : object.GetComponents<Behaviour>())
        if (dynamic_cast<PointerTarget*>(behaviour) != nullptr)
            targets.emplace_back(behaviour);
    return targets;
}

template <class F> void Dispatch(Runtime& runtime, SceneObject& object, const char* step, F&& call) {
    for (const Ref<Behaviour>& target : Targets(object)) {
        Behaviour* behaviour = target.Get();
        // Checked just before each call, because an earlier callback may have destroyed or
        // disabled this behaviour.
        if (behaviour == nullptr || !behaviour->isActiveAndEnabled())
            continue;
        auto* receiver = dynamic_cast<PointerTarget*>(behaviour);
        runtime.Invoke(*behaviour, step, [&] { call(*receiver); });
    }
}

} // namespace

void PointerInput::Down(Runtime& runtime, Collider* collider) {
    _pressed = Ref<Collider>(collider);
    if (collider == nullptr)
        return;
    Dispatch(runtime, collider->sceneObject(), "OnPointerDown", [](PointerTarget& t) { t.OnPointerDown(); });
}

void PointerInput::Up(Runtime& runtime, bool overPressed) {
    Collider* collider = _pressed.Get();
    // Cleared before dispatch, so pressed() is already null inside OnPointerUp, whereas Down sets
    // it before OnPointerDown.
    _pressed.Reset();
    if (collider == nullptr)
        return;
    Dispatch(runtime, collider->sceneObject(), "OnPointerUp",
             [overPressed](PointerTarget& t) { t.OnPointerUp(overPressed); });
}

} // namespace Engine
