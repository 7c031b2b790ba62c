#pragma once

#include "engine/core/reflection/TypeInfo.h"

#include <concepts>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace Engine {

class Component;
class Behaviour;
class Asset;
template <class T> class TypeBuilder;

namespace Detail {
template <class T>
concept Describable = requires(TypeBuilder<T>& b) {
    T::Describe(b);
};
} // namespace Detail

// Every reflected type: behaviours and other components, assets, nested records. Each type registers once
// (TypeRegistry::Register<T>(), which calls T::Describe(TypeBuilder<T>&) when the type has one); the
// registry then drives scene loading, template copies, by-name calls, event bindings and the inspector.
// Registration happens on the main thread before scenes load.
//
// Free of the JSON library, like TypeBuilder.h: headers that declare a Describe stay light. Register<T>
// needs the complete TypeBuilder (engine/core/reflection/TypeBuilder.h); the field codecs that Describe
// bodies use are in engine/core/reflection/FieldCodec.h, which only .cpp files include.
class TypeRegistry {
public:
    template <class T> static const TypeInfo& Register();
    // The type's info, registering it on first use.
    template <class T> static const TypeInfo& Require() { return Register<T>(); }
    static const TypeInfo* Find(std::string_view name);
    static const TypeInfo* Find(std::type_index type);
    static std::vector<const TypeInfo*> All();

    // Sets a serialised field from JSON the way the inspector does, then calls OnSettingChanged(field) on a
    // behaviour. Throws LoadError naming the field when the value does not fit.
    static void SetField(Component& component, std::string_view field, const Json& value);
    static Json GetField(const Component& component, std::string_view field);
    // The value a field has in a newly made instance of the type (its default), as a scene file writes it.
    static Json DefaultValue(const TypeInfo& type, std::string_view field);
    // Calls a registered method with JSON arguments (an array, or a single value for one parameter).
    static void CallMethod(Component& component, std::string_view method, const Json& args,
                           LoadContext* ctx = nullptr);

    // Enumerations by identifier.
    template <class E> static void RegisterEnum(std::initializer_list<std::pair<const char*, E>> values);
    template <class E> static std::string EnumName(E value);
    static const std::vector<std::pair<std::string, int64_t>>* EnumValues(std::type_index type);

    static TypeInfo& Add(std::unique_ptr<TypeInfo> info);

private:
    static TypeInfo* FindMutable(std::type_index type);
    static void AddEnum(std::type_index type, std::vector<std::pair<std::string, int64_t>> values);
};

template <class T> const TypeInfo& TypeRegistry::Register() {
    if (const TypeInfo* existing = Find(typeid(T)))
        return *existing;
    auto info = std::make_unique<TypeInfo>();
    info->name = Detail::DemangledName(typeid(T));
    info->type = typeid(T);
    info->isAbstract = std::is_abstract_v<T>;
    if constexpr (std::is_base_of_v<Component, T>) {
        info->kind = TypeKind::Component;
        info->isBehaviour = std::is_base_of_v<Behaviour, T>;
        if constexpr (std::is_base_of_v<Behaviour, T>)
            // Behaviour's own does nothing. An override it cannot see (not public) counts as one.
            info->hasPhysicsStep = !requires {
                { &T::OnPhysicsStep } -> std::same_as<void (Behaviour::*)()>;
            };
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            info->createComponent = [] { return std::unique_ptr<Component>(std::make_unique<T>()); };
        info->fromComponent = [](Component* c) -> void* { return static_cast<T*>(c); };
        info->isInstance = [](const Component* c) { return dynamic_cast<const T*>(c) != nullptr; };
    } else if constexpr (std::is_base_of_v<Asset, T>) {
        info->kind = TypeKind::Asset;
        if constexpr (!std::is_abstract_v<T> && std::is_default_constructible_v<T>)
            info->createAsset = [] { return std::shared_ptr<Asset>(std::make_shared<T>()); };
        info->fromAsset = [](Asset* a) -> void* { return static_cast<T*>(a); };
    } else {
        info->kind = TypeKind::Record;
        if constexpr (std::is_default_constructible_v<T>)
            info->createRecord = [] { return std::shared_ptr<void>(std::make_shared<T>()); };
    }
    TypeInfo& added = Add(std::move(info));
    if constexpr (Detail::Describable<T>) {
        TypeBuilder<T> builder(added);
        T::Describe(builder);
    }
    return added;
}

template <class E> void TypeRegistry::RegisterEnum(std::initializer_list<std::pair<const char*, E>> values) {
    std::vector<std::pair<std::string, int64_t>> list;
    for (auto& [name, value] : values)
        list.emplace_back(name, static_cast<int64_t>(value));
    AddEnum(typeid(E), std::move(list));
}

template <class E> std::string TypeRegistry::EnumName(E value) {
    if (auto* values = EnumValues(typeid(E)))
        for (auto& [name, v] : *values)
            if (v == static_cast<int64_t>(value))
                return name;
    return std::to_string(static_cast<int64_t>(value));
}

// For log lines: the identifier of a registered enumeration value ("West").
template <class E> std::string EnumName(E value) {
    return TypeRegistry::EnumName(value);
}

} // namespace Engine
