#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/reflection/TypeBuilder.h"

namespace SceneAnchorSpawner {

// Announces its own start, once, through a process-wide hook (nothing in the game listens yet).
class SimpleTableAnchorSpawnNotifier : public Engine::Behaviour {
public:
    static Engine::EventHook<> onSpawn;

    void OnStart() override;

    static void Describe(Engine::TypeBuilder<SimpleTableAnchorSpawnNotifier>& t);
};

} // namespace SceneAnchorSpawner
