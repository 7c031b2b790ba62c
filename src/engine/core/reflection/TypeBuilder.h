#pragma once

#include "engine/core/reflection/TypeInfo.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <cstddef>
#include <optional>
#include <string>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace Engine {

// Limits of a numeric field, checked when a file or the inspector sets it. Build them with Range, AtLeast,
// AtMost (designated initializers that leave one limit out trip -Wmissing-field-initializers).
struct FieldOptions {
    std::optional<double> min{};
    std::optional<double> max{};
};
inline FieldOptions Range(double min, double max) {
    return FieldOptions{min, max};
}
inline FieldOptions AtLeast(double min) {
    return FieldOptions{min, std::nullopt};
}
inline FieldOptions AtMost(double max) {
    return FieldOptions{std::nullopt, max};
}

// Passed to T::Describe. Member pointers may belong to a base class of T, so a base's templated Describe
// can be reused: `template <class T> static void Describe(Engine::TypeBuilder<T>& t)`.
template <class T> class TypeBuilder {
public:
    explicit TypeBuilder(TypeInfo& info) : _info(info) {}

    TypeBuilder& Name(std::string name) {
        _info.name = std::move(name);
        return *this;
    }
    // Lower runs first within each lifecycle step; default 0.
    TypeBuilder& ExecutionOrder(int order) {
        _info.executionOrder = order;
        return *this;
    }
    template <class R> TypeBuilder& Requires() {
        static_assert(std::is_base_of_v<Component, R>, "a required component must be a component");
        TypeRegistry::Require<R>();
        _info.requiredComponents.push_back(typeid(R));
        return *this;
    }

    // A rule over several fields, run once all of a file's fields are read:
    //   void CheckFields(Engine::LoadContext& ctx, const std::string& fieldsPointer) const;
    template <class B> TypeBuilder& Check(void (B::*check)(LoadContext&, const std::string&) const) {
        static_assert(std::is_base_of_v<B, T>, "the check must belong to the type or a base of it");
        _info.check = [check](const void* self, LoadContext& ctx, const std::string& fieldsPointer) {
            (static_cast<const B*>(static_cast<const T*>(self))->*check)(ctx, fieldsPointer);
        };
        return *this;
    }

    // Field and Method are defined in engine/core/reflection/FieldCodec.h: a .cpp file whose Describe
    // registers fields or methods includes it.
    template <class F, class B> TypeBuilder& Field(std::string name, F B::*member, FieldOptions options = {});
    template <class R, class B, class... P> TypeBuilder& Method(std::string name, R (B::*fn)(P...));
    // The inspector shows `heading` above the next field registered, grouping it and those after it.
    TypeBuilder& Header(std::string heading) {
        _pendingHeader = std::move(heading);
        return *this;
    }

private:
    template <class Info> static void Replace(std::vector<Info>& list, Info item) {
        for (auto& existing : list)
            if (existing.name == item.name) {
                existing = std::move(item);
                return;
            }
        list.push_back(std::move(item));
    }
    static Json ArgumentList(const Json& args, size_t count, LoadContext& ctx, const std::string& ptr);
    template <class... P, size_t... I>
    static void CheckJson(const Json& args, LoadContext& ctx, const std::string& ptr,
                          std::index_sequence<I...>);
    template <class B, class R, class... P, size_t... I>
    static void CallWithJson(B* self, R (B::*fn)(P...), const Json& args, LoadContext& ctx,
                             const std::string& ptr, std::index_sequence<I...>);

    TypeInfo& _info;
    std::string _pendingHeader;
};

} // namespace Engine
