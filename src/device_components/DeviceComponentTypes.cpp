#include "device_components/DeviceComponentTypes.h"

#include "device_components/ColorRingBase.h"
#include "device_components/ColorRingSprite.h"
#include "device_components/ColorRingUI.h"
#include "device_components/EmptyColorRing.h"
#include "device_components/IMU.h"
#include "device_components/LedRing.h"
#include "device_components/RFIDReader.h"
#include "device_components/TonePlayer.h"
#include "device_link/DeviceLinkTypes.h"
#include "engine/audio/AudioTypes.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/render/RenderTypes.h"
#include "engine/ui/UITypes.h"

namespace Nubix::Example {

void RegisterDeviceComponentTypes() {
    RegisterDeviceLinkTypes();
    Engine::RegisterRenderTypes();
    Engine::RegisterUITypes();
    Engine::RegisterAudioTypes();
    Engine::TypeRegistry::Register<ColorRingBase>();
    Engine::TypeRegistry::Register<ColorRingSprite>();
    Engine::TypeRegistry::Register<ColorRingUI>();
    Engine::TypeRegistry::Register<Lumora::EmptyColorRing>();
    Engine::TypeRegistry::Register<LedRing>();
    Engine::TypeRegistry::Register<RFIDReader>();
    Engine::TypeRegistry::Register<IMU>();
    Engine::TypeRegistry::Register<TonePlayer>();
}

} // namespace Nubix::Example
