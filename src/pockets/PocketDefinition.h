#pragma once

#include "pockets/CatalogueTable.h"
#include "pockets/PocketEnum.h"

#include <string_view>

namespace Lumora {

// One table position of the catalogue with its display name ("South-West", hyphenated).
class PocketDefinition {
public:
    PocketEnum Enum() const { return _enum; }
    std::string_view Name() const { return _name; }

    // The six positions; entry i has Enum() == i. Its length is the number of pocket devices a table needs.
    static const CatalogueTable<PocketDefinition, PocketEnum, 6> PocketDefinitions;

private:
    constexpr PocketDefinition(PocketEnum pocket, std::string_view name) : _enum(pocket), _name(name) {}

    PocketEnum _enum;
    std::string_view _name;
};

} // namespace Lumora
