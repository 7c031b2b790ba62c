#pragma once

namespace Engine {

// Implemented by a behaviour that reacts to the pointer (the viewer's mouse, a scenario) on a collider of
// its own object. PointerInput calls it on the main thread, in the Input slot of a frame, on every enabled
// behaviour of the collider's object that implements it; never from inside a physics step or callback.
class PointerTarget {
public:
    virtual ~PointerTarget() = default;

    // The pointer went down on a collider of this object.
    virtual void OnPointerDown() {}
    // The pointer that went down on a collider of this object came up again: over that same collider
    // (true, a click) or anywhere else (false).
    virtual void OnPointerUp(bool overPressedCollider) { (void)overPressedCollider; }
};

} // namespace Engine
