/*
 * Makes the component types known to the type registry in one call. It first runs the registration
 * functions of the device link and of the engine's render, UI, audio and physics parts, then
 * registers the rings and components one by one. It keeps no state of its own.
 */
#include "device_components/DeviceComponentTypes.h"

#include "device_components/Clickable.h"
#include "device_components/ColorRingBase.h"
#include "device_components/ColorRingSprite.h"
#include "device_components/ColorRingUI.h"
#include "device_components/DiceDetector.h"
#include "device_components/EmptyColorRing.h"
#include "device_components/FollowTheRedDot.h"
#include "device_components/IMU.h"
#include "device_components/LedRing.h"
#include "device_components/LedRingTest.h"
#include "device_components/NumberText.h"
#include "device_components/RFIDReader.h"
#include "device_components/ScoreKeeper.h"
#include "device_components/TonePlayer.h"
#include "device_link/DeviceLinkTypes.h"
#include "engine/audio/AudioTypes.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "engine/ui/UITypes.h"

namespace Nubix::Example {

// There is no guard flag here, so a repeated call runs every registration again and relies on the
// registry and the called functions to accept that. A new component type needs its own line in
// this list.
void RegisterDeviceComponentTypes() {
    RegisterDeviceLinkTypes();
    Engine::RegisterRenderTypes();
    Engine::RegisterUITypes();
    Engine::RegisterAudioTypes();
    Engine::RegisterPhysicsTypes();
    // The abstract base comes before its rings; its own Describe adds neither a name nor fields.
    Engine::TypeRegistry::Register<ColorRingBase>();
    Engine::TypeRegistry::Register<ColorRingSprite>();
    Engine::TypeRegistry::Register<ColorRingUI>();
    Engine::TypeRegistry::Register<Lumora::EmptyColorRing>();
    Engine::TypeRegistry::Register<LedRing>();
    Engine::TypeRegistry::Register<RFIDReader>();
    Engine::TypeRegistry::Register<IMU>();
    Engine::TypeRegistry::Register<TonePlayer>();
    Engine::TypeRegistry::Register<ScoreKeeper>();
    Engine::TypeRegistry::Register<FollowTheRedDot>();
    Engine::TypeRegistry::Register<DiceDetector>();
    Engine::TypeRegistry::Register<NumberText>();
    Engine::TypeRegistry::Register<Clickable>();
    Engine::TypeRegistry::Register<Test::LedRingTest>();
}

} // namespace Nubix::Example
