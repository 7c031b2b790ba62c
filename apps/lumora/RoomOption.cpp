/*
 * Replaces the room of a scene that is already loaded, so it has to run after the scene load, and
 * refuses a scene that has no manager to hold a room.
 */
#include "RoomOption.h"

#include "engine/core/runtime/Runtime.h"
#include "engine/core/support/Errors.h"
#include "engine/core/support/Log.h"
#include "engine/xr/room/SceneManager.h"

#include <fmt/format.h>

namespace Lumora {

void ApplyRoomOption(Engine::Runtime& runtime, const std::string& file) {
    Engine::SceneManager* manager = Engine::SceneManager::Find(runtime.scene());
    if (!manager)
        throw Engine::LoadError(
            fmt::format("--room {0}: the scene has no Engine.SceneManager to take the room; "
                        "use a scene with one, e.g. assets/scenes/pool_room.json",
                        file));
    manager->LoadRoom(file);
    // Reached only when LoadRoom has not thrown, so the count describes the new room.
    Engine::Log::Info("lumora: room {0}: {1} anchors", file, manager->room()->anchors.size());
}

} // namespace Lumora
