#pragma once

#include "engine/math/Color.h"
#include "pockets/BallEnum.h"
#include "pockets/CatalogueTable.h"

#include <string_view>

namespace Lumora {

// One ball of the catalogue: its LED colour (not the virtual ball's render colour), display name and
// whether it is striped. A value type; the only instances are the table's and copies of them.
class BallDefinition {
public:
    BallEnum Enum() const { return _enum; }
    Engine::Color Color() const { return _color; }
    std::string_view Name() const { return _name; }
    bool IsStriped() const { return _isStriped; }

    // The sixteen balls; entry i has Enum() == i. Built at compile time, never changed.
    static const CatalogueTable<BallDefinition, BallEnum, 16> BallDefinitions;

private:
    constexpr BallDefinition(BallEnum ball, std::string_view name, Engine::Color color, bool isStriped)
        : _enum(ball), _color(color), _name(name), _isStriped(isStriped) {}

    BallEnum _enum;
    Engine::Color _color;
    std::string_view _name;
    bool _isStriped;
};

} // namespace Lumora
