/*
 * Enters EightBallSession in the type registry, after calling the registration of the eight-ball
 * and shared-session types that it builds on.
 */
#include "eight_ball_session/EightBallSessionTypes.h"

#include "eight_ball/EightBallTypes.h"
#include "eight_ball_session/EightBallSession.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "shared_session/SharedSessionTypes.h"

namespace Lumora {

void RegisterEightBallSessionTypes() {
    RegisterEightBallTypes();
    RegisterSharedSessionTypes();
    Engine::TypeRegistry::Register<EightBallSession>();
}

} // namespace Lumora
