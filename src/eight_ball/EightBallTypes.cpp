/*
 * Makes the eight-ball behaviours known to the type registry in one call, after the groups of
 * types they work with.
 */
#include "eight_ball/EightBallTypes.h"

#include "eight_ball/CueBallRayPlacer.h"
#include "eight_ball/EightBallGame.h"
#include "eight_ball/GameRecord.h"
#include "eight_ball/GameReplay.h"
#include "eight_ball/PocketCues.h"
#include "eight_ball/PocketWatch.h"
#include "eight_ball/ShotRecorder.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/xr/interaction/XRInteractionTypes.h"
#include "pockets/PocketTypes.h"
#include "table_physics/TablePhysicsTypes.h"

namespace Lumora {

void RegisterEightBallTypes() {
    // These come along because the behaviours look such components up: EightBallGame searches for
    // a DesktopCue and PocketDetectors, and CueBallRayPlacer for an XRSimpleInteractable.
    RegisterPocketTypes();
    RegisterTablePhysicsTypes();
    Engine::RegisterXRInteractionTypes();
    Engine::TypeRegistry::Register<ShotRecorder>();
    Engine::TypeRegistry::Register<PocketWatch>();
    Engine::TypeRegistry::Register<EightBallGame>();
    Engine::TypeRegistry::Register<PocketCues>();
    Engine::TypeRegistry::Register<GameRecord>();
    Engine::TypeRegistry::Register<GameReplay>();
    Engine::TypeRegistry::Register<CueBallRayPlacer>();
}

} // namespace Lumora
