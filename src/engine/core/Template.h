#pragma once

#include "engine/core/Asset.h"

#include <nlohmann/json.hpp>

namespace Engine {

// A file that describes one object tree (an object of the scene format, children included), copied by
// Instantiate. Loaded and checked once through the asset database.
class Template : public Asset {
public:
    Template() = default;
    Template(nlohmann::json root, std::string displayName)
        : _root(std::move(root)), _displayName(std::move(displayName)) {}
    const nlohmann::json& root() const { return _root; }
    // The file as named in errors.
    const std::string& displayName() const { return _displayName; }
    std::string name() const { return _root.value("name", std::string("Object")); }

private:
    nlohmann::json _root;
    std::string _displayName;
};

} // namespace Engine
