/*
 * Gathers the type registrations that scene files using the table depend on into one call. A
 * behaviour whose type is added to the table needs its own line here as well as a Describe method.
 */
#include "table_physics/TablePhysicsTypes.h"

#include "engine/core/reflection/TypeRegistry.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "table_physics/BallRotationFrictionifier.h"
#include "table_physics/BallSlowdownTailShortener.h"
#include "table_physics/DesktopCue.h"
#include "table_physics/LowLevelRailBounce.h"
#include "table_physics/OffTableGuard.h"
#include "table_physics/PathPredictorTrainingWheels.h"
#include "table_physics/PoolTableSpawner.h"
#include "table_physics/SimpleRailBounce.h"
#include "table_physics/TriggerRailBounce.h"

namespace Lumora {

void RegisterTablePhysicsTypes() {
    using Engine::TypeRegistry;
    // The engine's types go in ahead of the behaviours, some of which name engine components as
    // requirements in Describe: TriggerRailBounce a BoxCollider, PathPredictorTrainingWheels a
    // LineRenderer.
    Engine::RegisterPhysicsTypes();
    Engine::RegisterRenderTypes();
    TypeRegistry::Register<TriggerRailBounce>();
    TypeRegistry::Register<LowLevelRailBounce>();
    TypeRegistry::Register<SimpleRailBounce>();
    TypeRegistry::Register<BallRotationFrictionifier>();
    TypeRegistry::Register<BallSlowdownTailShortener>();
    TypeRegistry::Register<PathPredictorTrainingWheels>();
    TypeRegistry::Register<DesktopCue>();
    TypeRegistry::Register<PoolTableSpawner>();
    TypeRegistry::Register<OffTableGuard>();
}

} // namespace Lumora
