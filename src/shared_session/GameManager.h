#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace Engine {
class Runtime;
}

// Raises the reset event. One per runtime: a later one removes itself.
class GameManager : public Engine::Behaviour {
public:
    // The reset event of `runtime`; the SceneBuilder listens to it.
    static Engine::EventHook<>& OnReset(Engine::Runtime& runtime);

    void OnCreate() override;
    // Raises OnReset when anything listens.
    void Reset();

    static void Describe(Engine::TypeBuilder<GameManager>& t);
};
