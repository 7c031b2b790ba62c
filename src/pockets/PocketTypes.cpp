/*
 * Fills the type registry for the pockets subsystem in one pass. The engine and device types it
 * builds on go first, then the enumerations with the text for each listed value, and last the
 * records and behaviours.
 */
#include "pockets/PocketTypes.h"

#include "device_components/DeviceComponentTypes.h"
#include "device_link/DeviceLinkTypes.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypes.h"
#include "pockets/BallEnum.h"
#include "pockets/IOTController.h"
#include "pockets/ModifiedLedRing.h"
#include "pockets/Pocket.h"
#include "pockets/PocketDetector.h"
#include "pockets/PocketEnum.h"

namespace Lumora {

void RegisterPocketTypes() {
    using Engine::TypeRegistry;
    // PocketDetector needs a MeshRenderer and is driven by colliders, so the render and physics
    // types are registered ahead of it.
    Engine::RegisterPhysicsTypes();
    Engine::RegisterRenderTypes();
    Nubix::RegisterDeviceLinkTypes();
    Nubix::Example::RegisterDeviceComponentTypes();
    // The strings are the names scene files use for the values, so changing one breaks files that
    // already contain it.
    TypeRegistry::RegisterEnum<BallEnum>({
        {"White", BallEnum::White},
        {"SolidYellow", BallEnum::SolidYellow},
        {"SolidBlue", BallEnum::SolidBlue},
        {"SolidRed", BallEnum::SolidRed},
        {"SolidPurple", BallEnum::SolidPurple},
        {"SolidOrange", BallEnum::SolidOrange},
        {"SolidGreen", BallEnum::SolidGreen},
        {"SolidMaroon", BallEnum::SolidMaroon},
        {"Black", BallEnum::Black},
        {"StripedYellow", BallEnum::StripedYellow},
        {"StripedBlue", BallEnum::StripedBlue},
        {"StripedRed", BallEnum::StripedRed},
        {"StripedPurple", BallEnum::StripedPurple},
        {"StripedOrange", BallEnum::StripedOrange},
        {"StripedGreen", BallEnum::StripedGreen},
        {"StripedMaroon", BallEnum::StripedMaroon},
    });
    // The same spellings as ToString(PocketEnum) gives, without the hyphens of the display names.
    // A new position needs an entry here, a case there and a row in PocketDefinitions.
    TypeRegistry::RegisterEnum<PocketEnum>({
        {"SouthWest", PocketEnum::SouthWest},
        {"West", PocketEnum::West},
        {"NorthWest", PocketEnum::NorthWest},
        {"NorthEast", PocketEnum::NorthEast},
        {"East", PocketEnum::East},
        {"SouthEast", PocketEnum::SouthEast},
    });
    TypeRegistry::RegisterEnum<Pocket::PocketPairingType>({
        {"DeviceName", Pocket::PocketPairingType::DeviceName},
        {"DeviceType", Pocket::PocketPairingType::DeviceType},
    });
    // The two config records are nested types of Pocket and are registered before it.
    TypeRegistry::Register<Pocket::PocketDeviceConfig>();
    TypeRegistry::Register<Pocket::PocketCommonConfig>();
    TypeRegistry::Register<ModifiedLedRing>();
    TypeRegistry::Register<Pocket>();
    TypeRegistry::Register<PocketDetector>();
    TypeRegistry::Register<IOTController>();
}

} // namespace Lumora
