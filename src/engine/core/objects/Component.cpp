/*
 * Reads transform, name and tag through the owning object, so these calls need _owner to be set.
 */
#include "engine/core/objects/Component.h"

#include "engine/core/objects/SceneObject.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <typeinfo>

namespace Engine {

Transform& Component::transform() const {
    return _owner->transform();
}
const std::string& Component::name() const {
    return _owner->name();
}
const std::string& Component::tag() const {
    return _owner->tag();
}

const TypeInfo* Component::GetTypeInfo() const {
    // Dereferencing this makes typeid report the dynamic type, so derived components find their
    // own entry.
    return TypeRegistry::Find(typeid(*this));
}

std::string Component::TypeName() const {
    if (const TypeInfo* info = GetTypeInfo())
        return info->name;
    return Detail::DemangledName(typeid(*this));
}

} // namespace Engine
