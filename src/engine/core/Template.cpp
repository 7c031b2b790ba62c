/*
 * Keeps the JSON document behind a shared pointer to const and hands out a static null document
 * when that pointer is empty.
 */
#include "engine/core/Template.h"

#include <nlohmann/json.hpp>

namespace Engine {

Template::Template(nlohmann::json root, std::string displayName)
    : _root(std::make_shared<const nlohmann::json>(std::move(root))), _displayName(std::move(displayName)) {}

const nlohmann::json& Template::root() const {
    static const nlohmann::json none;
    return _root ? *_root : none;
}

std::string Template::name() const {
    return root().value("name", std::string("Object"));
}

} // namespace Engine
