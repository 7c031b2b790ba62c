#pragma once

#include "engine/core/files/Asset.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <string>

namespace Engine {

// A file that describes one object tree (an object of the scene format, children included), copied by
// Instantiate. Loaded and checked once through the asset database.
class Template : public Asset {
public:
    Template() = default;
    Template(nlohmann::json root, std::string displayName);
    // Null for a template made without a file.
    const nlohmann::json& root() const;
    // The file as named in errors.
    const std::string& displayName() const { return _displayName; }
    std::string name() const;

private:
    // Immutable once loaded; by pointer so that headers naming templates stay free of the JSON library.
    std::shared_ptr<const nlohmann::json> _root;
    std::string _displayName;
};

} // namespace Engine
