/*
 * Gathers the type registration of the engine modules and the game's own modules behind one call,
 * so that a program does not have to know each of them.
 */
#include "GameTypes.h"

#include "device_components/DeviceComponentTypes.h"
#include "device_link/DeviceLinkTypes.h"
#include "eight_ball/EightBallTypes.h"
#include "eight_ball_session/EightBallSessionTypes.h"
#include "engine/audio/AudioTypes.h"
#include "engine/net/NetTypes.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/ui/UITypes.h"
#include "headset/HeadsetTypes.h"
#include "pockets/PocketTypes.h"
#include "shared_session/SharedSessionTypes.h"
#include "room_placement/RoomPlacementTypes.h"
#include "table_physics/TablePhysicsTypes.h"

namespace Lumora {

// Types of a further module become known through this function only when its own register call is
// added to the list; nothing is discovered automatically.
void RegisterGameTypes() {
    Engine::RegisterPhysicsTypes();
    Engine::RegisterRenderTypes();
    Engine::RegisterUITypes();
    Engine::RegisterAudioTypes();
    Nubix::RegisterDeviceLinkTypes();
    Nubix::Example::RegisterDeviceComponentTypes();
    RegisterPocketTypes();
    RegisterTablePhysicsTypes();
    Engine::RegisterNetTypes();
    RegisterSharedSessionTypes();
    RegisterHeadsetTypes();
    RegisterRoomPlacementTypes();
    RegisterEightBallTypes();
    RegisterEightBallSessionTypes();
}

} // namespace Lumora
