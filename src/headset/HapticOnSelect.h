#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/xr/interaction/SelectEnterEventArgs.h"

// A short buzz for the hand that selects something. Bind SendHapticImpulseForSelectEnter to an
// interactable's selectEntered in the scene: the controller found on the selecting interactor's object or
// one of its parents gets an impulse of Amplitude for Duration seconds; without one nothing happens.
class HapticOnSelect : public Engine::Behaviour {
public:
    static constexpr float Amplitude = 0.69f;
    static constexpr float Duration = 0.25f;

    void SendHapticImpulseForSelectEnter(Engine::SelectEnterEventArgs args);

    static void Describe(Engine::TypeBuilder<HapticOnSelect>& t);
};
