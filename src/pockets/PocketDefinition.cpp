/*
 * Holds the constant table of the six pocket positions with their display names, and turns a
 * position into its identifier text.
 */
#include "pockets/PocketDefinition.h"

namespace Lumora {

// Being constinit, the table is filled before dynamic initialisers run; its rows must stay in the
// order of the enum values.
constinit const CatalogueTable<PocketDefinition, PocketEnum, 6> PocketDefinition::PocketDefinitions{
    "PocketDefinitions",
    {{
        {PocketEnum::SouthWest, "South-West"},
        {PocketEnum::West, "West"},
        {PocketEnum::NorthWest, "North-West"},
        {PocketEnum::NorthEast, "North-East"},
        {PocketEnum::East, "East"},
        {PocketEnum::SouthEast, "South-East"},
    }}};

std::string ToString(PocketEnum pocket) {
    // With no default label, a compiler can warn about an enumerator that has no case.
    switch (pocket) {
    case PocketEnum::SouthWest:
        return "SouthWest";
    case PocketEnum::West:
        return "West";
    case PocketEnum::NorthWest:
        return "NorthWest";
    case PocketEnum::NorthEast:
        return "NorthEast";
    case PocketEnum::East:
        return "East";
    case PocketEnum::SouthEast:
        return "SouthEast";
    }
    return std::to_string(static_cast<int64_t>(pocket));
}

} // namespace Lumora
