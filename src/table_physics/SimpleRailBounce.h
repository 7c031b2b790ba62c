#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeRegistry.h"

namespace Engine {
class Collision;
}

// A solid cushion that replaces the engine's bounce with its own: on collision entry the body that hit it
// gets the horizontal relative velocity mirrored about each contact normal in turn (the last one decides),
// scaled by sqrt(energyMultiplier). Its vertical velocity is replaced too (0 for a horizontal normal).
// Main thread only.
class SimpleRailBounce : public Engine::Behaviour {
public:
    void OnCollisionEnter(Engine::Collision& collision) override;

    static void Describe(Engine::TypeBuilder<SimpleRailBounce>& t);

    // Factor on the kinetic energy of the horizontal motion; 0 and above (unset: 0).
    float energyMultiplier = 0;
};
