/*
 * Runs the physics and render registrations first, then enters the room's own types. LabelTag is
 * registered as well although it is no component, because SceneManager describes a field that
 * holds a list of them.
 */
#include "engine/xr/room/RoomTypes.h"

#include "engine/core/reflection/TypeRegistry.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/xr/room/Plane.h"
#include "engine/xr/room/SceneAnchor.h"
#include "engine/xr/room/SceneManager.h"
#include "engine/xr/room/SemanticClassification.h"
#include "engine/xr/room/Volume.h"

namespace Engine {

void RegisterRoomTypes() {
    RegisterPhysicsTypes();
    RegisterRenderTypes();
    TypeRegistry::Register<SceneAnchor>();
    TypeRegistry::Register<SemanticClassification>();
    TypeRegistry::Register<Plane>();
    TypeRegistry::Register<Volume>();
    TypeRegistry::Register<LabelTag>();
    TypeRegistry::Register<SceneManager>();
}

} // namespace Engine
