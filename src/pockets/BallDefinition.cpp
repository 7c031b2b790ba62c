#include "pockets/BallDefinition.h"

namespace Lumora {

namespace {
// LED colours: the yellow is 235/255 green, 4/255 blue; the "maroon" is a light red-pink on the ring.
constexpr Engine::Color White{1, 1, 1, 1};
constexpr Engine::Color Yellow{1, 0.92156863f, 0.015686275f, 1};
constexpr Engine::Color Blue{0, 0, 1, 1};
constexpr Engine::Color Red{1, 0, 0, 1};
constexpr Engine::Color Purple{0.5f, 0, 0.5f, 1};
constexpr Engine::Color Orange{1, 0.5f, 0, 1};
constexpr Engine::Color Green{0, 1, 0, 1};
constexpr Engine::Color Maroon{1, 0.45f, 0.55f, 1};
constexpr Engine::Color BlackColor{0, 0, 0, 1};
} // namespace

// Constant-initialised, so it is complete before any other static initialiser can look at it.
constinit const CatalogueTable<BallDefinition, BallEnum, 16> BallDefinition::BallDefinitions{
    "BallDefinitions",
    {{
        {BallEnum::White, "White", White, false},
        {BallEnum::SolidYellow, "SolidYellow", Yellow, false},
        {BallEnum::SolidBlue, "SolidBlue", Blue, false},
        {BallEnum::SolidRed, "SolidRed", Red, false},
        {BallEnum::SolidPurple, "SolidPurple", Purple, false},
        {BallEnum::SolidOrange, "SolidOrange", Orange, false},
        {BallEnum::SolidGreen, "SolidGreen", Green, false},
        {BallEnum::SolidMaroon, "SolidMaroon", Maroon, false},
        {BallEnum::Black, "Black", BlackColor, false},
        {BallEnum::StripedYellow, "StripedYellow", Yellow, true},
        {BallEnum::StripedBlue, "StripedBlue", Blue, true},
        {BallEnum::StripedRed, "StripedRed", Red, true},
        {BallEnum::StripedPurple, "StripedPurple", Purple, true},
        {BallEnum::StripedOrange, "StripedOrange", Orange, true},
        {BallEnum::StripedGreen, "StripedGreen", Green, true},
        {BallEnum::StripedMaroon, "StripedMaroon", Maroon, true},
    }}};

std::string ToString(BallEnum ball) {
    const auto index = static_cast<int64_t>(ball);
    if (index < 0 || index >= static_cast<int64_t>(BallDefinition::BallDefinitions.Length()))
        return std::to_string(index);
    // Each display name is spelled like its identifier.
    return std::string(BallDefinition::BallDefinitions[ball].Name());
}

} // namespace Lumora
