#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/physics/PointerTarget.h"

namespace Nubix::Example {

// Raises MouseDown when the pointer goes down on a collider of its object, and MouseUp when it comes up
// over the same collider (a click); a release anywhere else raises nothing. Fed by Engine::PointerInput.
// Main thread only.
class Clickable : public Engine::Behaviour, public Engine::PointerTarget {
public:
    void OnPointerDown() override;
    void OnPointerUp(bool overPressedCollider) override;

    static void Describe(Engine::TypeBuilder<Clickable>& t);

    Engine::EventHook<> MouseDown;
    Engine::EventHook<> MouseUp;
};

} // namespace Nubix::Example
