#include "pockets/PocketTypes.h"

#include "engine/core/TypeRegistry.h"
#include "engine/physics/PhysicsTypes.h"
#include "pockets/BallEnum.h"
#include "pockets/PocketEnum.h"

namespace Lumora {

void RegisterPocketTypes() {
    using Engine::TypeRegistry;
    Engine::RegisterPhysicsTypes();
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
    TypeRegistry::RegisterEnum<PocketEnum>({
        {"SouthWest", PocketEnum::SouthWest},
        {"West", PocketEnum::West},
        {"NorthWest", PocketEnum::NorthWest},
        {"NorthEast", PocketEnum::NorthEast},
        {"East", PocketEnum::East},
        {"SouthEast", PocketEnum::SouthEast},
    });
}

} // namespace Lumora
