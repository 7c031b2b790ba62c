/*
 * Enters the room placement types into the type registry: the engine's room types first, then the
 * resize methods by name, then the records and behaviours that place furniture, table and reset
 * button.
 */
#include "room_placement/RoomPlacementTypes.h"

#include "engine/core/reflection/TypeRegistry.h"
#include "engine/xr/room/RoomTypes.h"
#include "room_placement/AnchorSpawner.h"
#include "room_placement/ResetButtonRelocator.h"
#include "room_placement/SceneCollisionIgnoreZone.h"
#include "room_placement/SimpleResizable.h"
#include "room_placement/SimpleTableAnchorSpawnNotifier.h"
#include "room_placement/Spawnable.h"
#include "room_placement/TableRelocator.h"

namespace Lumora {

void RegisterRoomPlacementTypes() {
    using Engine::TypeRegistry;
    using Method = FurnitureSpawner::SimpleResizable::Method;
    Engine::RegisterRoomTypes();
    // These names stand for the resize methods in text form, so they must keep their spelling for
    // data that already uses them.
    TypeRegistry::RegisterEnum<Method>(
        {{"Adapt", Method::Adapt},
         {"AdaptWithAsymmetricalPadding", Method::AdaptWithAsymmetricalPadding},
         {"Scale", Method::Scale},
         {"None", Method::None}});
    TypeRegistry::Register<FurnitureSpawner::SimpleResizable>();
    // AnchorSpawner has a list of Spawnable as a field, so the element type is registered ahead of
    // it.
    TypeRegistry::Register<SceneAnchorSpawner::Spawnable>();
    TypeRegistry::Register<SceneAnchorSpawner::AnchorSpawner>();
    TypeRegistry::Register<SceneAnchorSpawner::SimpleTableAnchorSpawnNotifier>();
    TypeRegistry::Register<TableRelocator>();
    TypeRegistry::Register<SceneCollisionIgnoreZone>();
    TypeRegistry::Register<ResetButtonRelocator>();
}

} // namespace Lumora
