/*
 * Invokes a static hook when the behaviour starts, if the hook has listeners; a listener added
 * afterwards is not told of that start.
 */
#include "room_placement/SimpleTableAnchorSpawnNotifier.h"

#include "engine/core/reflection/FieldCodec.h"

namespace SceneAnchorSpawner {

Engine::EventHook<> SimpleTableAnchorSpawnNotifier::onSpawn;

void SimpleTableAnchorSpawnNotifier::OnStart() {
    if (onSpawn.ListenerCount() > 0)
        onSpawn.Invoke();
}

void SimpleTableAnchorSpawnNotifier::Describe(Engine::TypeBuilder<SimpleTableAnchorSpawnNotifier>& t) {
    t.Name("SceneAnchorSpawner.SimpleTableAnchorSpawnNotifier");
}

} // namespace SceneAnchorSpawner
