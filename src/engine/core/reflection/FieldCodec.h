/*
 * Picks a FieldCodec by C++ type at compile time and uses it to turn JSON into that type and back.
 * Codecs for lists, optionals, records and event hooks call the codecs of their parts, adding an
 * index or key to the pointer on the way down. Field and Method wrap the codecs in closures over
 * void* and store them in the TypeInfo, where the record codec finds them again by key. Readers
 * convert into a local and assign last, and they count on ctx.Fail not returning: the lines after
 * it use the value as checked.
 */
#pragma once

// JSON <-> C++ values for reflected fields and method arguments, with the JSON pointer of the value for
// errors, and the bodies of TypeBuilder::Field and TypeBuilder::Method that use them. Only .cpp files include
// this header (those whose Describe registers fields or methods, and the readers and writers of files), so
// that headers naming a type's Describe stay free of the JSON library.

#include "engine/base/JsonExcerpt.h"
#include "engine/core/support/Errors.h"
#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/core/reflection/TypeInfo.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "engine/math/Bounds.h"
#include "engine/math/Color.h"
#include "engine/math/Quaternion.h"
#include "engine/math/Vector2.h"
#include "engine/math/Vector3.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <any>
#include <array>
#include <cmath>
#include <cstddef>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <utility>
#include <vector>

namespace Engine {

class Asset;
class Component;
class SceneObject;

// Only declared here, so a field whose type matches no specialization stops the build instead of
// failing at load. Enable is the slot that the enable_if specializations use to select whole
// families of types.
template <class T, class Enable = void> struct FieldCodec;

namespace Detail {
// These traits match the bare type only: const std::vector<int> or a reference to one gives false,
// so strip qualifiers before asking.
template <class T> struct IsVector : std::false_type {};
template <class T, class A> struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T> struct IsRef : std::false_type {};
template <class T> struct IsRef<Ref<T>> : std::true_type {};
template <class T> struct IsSharedPtr : std::false_type {};
template <class T> struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
template <class T> struct IsHook : std::false_type {};
template <class... A> struct IsHook<EventHook<A...>> : std::true_type {};

// Limits compare in a floating field's own type: a file's 1e-6 reads as the float nearest it, which is
// below the double 1e-6 a limit is written as, and the documented minimum must still pass. Integers compare
// as doubles, exactly.
template <class F> bool OutsideLimits(F value, const FieldOptions& options) {
    // The bound is clamped before the cast because converting a double beyond the range of F is
    // undefined. For a float field, a maximum of 1e300 becomes the largest float.
    auto limit = [](double bound) {
        if constexpr (std::is_floating_point_v<F>) {
            constexpr double top = static_cast<double>(std::numeric_limits<F>::max());
            return static_cast<F>(std::clamp(bound, -top, top));
        } else {
            return bound;
        }
    };
    using Compared = std::conditional_t<std::is_floating_point_v<F>, F, double>;
    const Compared v = static_cast<Compared>(value);
    // Both ends are inclusive and an absent limit lets everything through: with Range(0, 1), 0 and
    // 1 pass and 1.5 is outside.
    return (options.min && v < limit(*options.min)) || (options.max && v > limit(*options.max));
}

// Reads one array element as a float. Vectors, rotations and colours all get their numbers through
// here by way of ReadArray.
inline float ReadNumber(const Json& v, LoadContext& ctx, const std::string& ptr) {
    if (!v.is_number())
        ctx.Fail(ptr, "expected a number, got " + JsonTypeName(v));
    // Written as a negated <= so that NaN, for which every comparison is false, is refused as
    // well. 1e39 fits a double but not a float, so it stops here rather than at the narrowing
    // below.
    if (!(std::fabs(v.get<double>()) <= static_cast<double>(std::numeric_limits<float>::max())))
        ctx.Fail(ptr, "expected a number within the float range, got " + JsonExcerpt::Of(v));
    return v.get<float>();
}
template <size_t N>
std::array<float, N> ReadArray(const Json& v, LoadContext& ctx, const std::string& ptr, const char* what) {
    // The length must be exactly N; nothing is padded or dropped. `what` is the shape shown to the
    // user in the message.
    if (!v.is_array() || v.size() != N)
        ctx.Fail(ptr, std::string("expected ") + what + ", got " + JsonTypeName(v));
    std::array<float, N> out{};
    // Each element gets its own pointer: a bad second number of "/size" is reported at "/size/1".
    for (size_t i = 0; i < N; ++i)
        out[i] = ReadNumber(v[i], ctx, ptr + "/" + std::to_string(i));
    return out;
}
} // namespace Detail

template <> struct FieldCodec<bool> {
    static std::string Name() { return "bool"; }
    static void Read(const Json& v, bool& out, LoadContext& ctx, const std::string& ptr) {
        // Strict on purpose of type: 0, 1 and "true" are not taken as booleans.
        if (!v.is_boolean())
            ctx.Fail(ptr, "expected true or false, got " + Detail::JsonTypeName(v));
        out = v.get<bool>();
    }
    static Json Write(const bool& v, SaveContext&) { return v; }
};

template <class T> struct FieldCodec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool>>> {
    static std::string Name() { return "integer"; }
    static void Read(const Json& v, T& out, LoadContext& ctx, const std::string& ptr) {
        // A number written with a decimal point passes when it is whole: 3.0 reads as 3, while 3.5
        // fails.
        if (!v.is_number_integer() &&
            !(v.is_number_float() && std::floor(v.get<double>()) == v.get<double>()))
            ctx.Fail(ptr, "expected an integer, got " + Detail::JsonTypeName(v));
        double d = v.get<double>();
        // Tested before narrowing, so a value that does not fit is an error and does not wrap: for
        // an 8-bit unsigned field, 300 and -1 both fail.
        if (d < static_cast<double>(std::numeric_limits<T>::lowest()) ||
            d > static_cast<double>(std::numeric_limits<T>::max()))
            ctx.Fail(ptr, "integer " + JsonExcerpt::Of(v) + " is out of range");
        // Whole JSON integers skip the double, which holds integers exactly only up to 2^53:
        // 9007199254740993 would come back as 9007199254740992. Only numbers written as floats
        // take the cast.
        out = v.is_number_integer() ? v.get<T>() : static_cast<T>(d);
    }
    static Json Write(const T& v, SaveContext&) { return v; }
};

template <class T> struct FieldCodec<T, std::enable_if_t<std::is_floating_point_v<T>>> {
    static std::string Name() { return "float"; }
    static void Read(const Json& v, T& out, LoadContext& ctx, const std::string& ptr) {
        if (!v.is_number())
            ctx.Fail(ptr, "expected a number, got " + Detail::JsonTypeName(v));
        // The limit is that of T itself, so 1e39 fails for a float field and passes for a double
        // one. The negated <= also refuses NaN.
        if (!(std::fabs(v.get<double>()) <= static_cast<double>(std::numeric_limits<T>::max())))
            ctx.Fail(ptr, "expected a number within the float range, got " + JsonExcerpt::Of(v));
        out = v.get<T>();
    }
    static Json Write(const T& v, SaveContext&) { return v; }
};

template <> struct FieldCodec<std::string> {
    static std::string Name() { return "string"; }
    static void Read(const Json& v, std::string& out, LoadContext& ctx, const std::string& ptr) {
        if (!v.is_string())
            ctx.Fail(ptr, "expected a string, got " + Detail::JsonTypeName(v));
        out = v.get<std::string>();
    }
    static Json Write(const std::string& v, SaveContext&) { return v; }
};

template <class E> struct FieldCodec<E, std::enable_if_t<std::is_enum_v<E>>> {
    static std::string Name() { return "enum " + Detail::DemangledName(typeid(E)); }
    static void Read(const Json& v, E& out, LoadContext& ctx, const std::string& ptr) {
        auto* values = TypeRegistry::EnumValues(typeid(E));
        // The enumeration has to be registered before a value of it is read, since the names come
        // from the registry and not from the type.
        ENGINE_ASSERT(values != nullptr, "enumeration used in a field but never registered");
        std::string names;
        // Matching is exact, including case. The names passed over are collected on the way, so
        // when none matches the message can list them all; a number falls through to the same
        // message.
        for (auto& [name, value] : *values) {
            if (v.is_string() && v.get<std::string>() == name) {
                out = static_cast<E>(value);
                return;
            }
            names += (names.empty() ? "" : ", ") + name;
        }
        ctx.Fail(ptr, "expected one of " + names + ", got " + JsonExcerpt::Of(v));
    }
    // Files hold the name and not the number, so enumerators can be renumbered without touching
    // saved files, but renaming one breaks the files that use it.
    static Json Write(const E& v, SaveContext&) { return TypeRegistry::EnumName(v); }
};

template <> struct FieldCodec<Vector2> {
    static std::string Name() { return "Vector2"; }
    static void Read(const Json& v, Vector2& out, LoadContext& ctx, const std::string& ptr) {
        auto a = Detail::ReadArray<2>(v, ctx, ptr, "[x, y]");
        out = Vector2(a[0], a[1]);
    }
    static Json Write(const Vector2& v, SaveContext&) { return Json::array({v.x, v.y}); }
};

template <> struct FieldCodec<Vector3> {
    static std::string Name() { return "Vector3"; }
    static void Read(const Json& v, Vector3& out, LoadContext& ctx, const std::string& ptr) {
        auto a = Detail::ReadArray<3>(v, ctx, ptr, "[x, y, z]");
        out = Vector3(a[0], a[1], a[2]);
    }
    static Json Write(const Vector3& v, SaveContext&) { return Json::array({v.x, v.y, v.z}); }
};

// Rotations: [x, y, z] Euler degrees or [x, y, z, w] quaternion.
template <> struct FieldCodec<Quaternion> {
    static std::string Name() { return "Quaternion"; }
    static void Read(const Json& v, Quaternion& out, LoadContext& ctx, const std::string& ptr) {
        // The length picks the form: three numbers are Euler degrees, and any other shape goes to
        // the four-number reader, whose message names both forms.
        if (v.is_array() && v.size() == 3) {
            auto a = Detail::ReadArray<3>(v, ctx, ptr, "[x, y, z] Euler degrees");
            out = Quaternion::Euler(a[0], a[1], a[2]);
            return;
        }
        auto a = Detail::ReadArray<4>(v, ctx, ptr, "[x, y, z] Euler degrees or an [x, y, z, w] quaternion");
        // Hand-written quaternions need not have unit length: [0, 0, 0, 2] becomes [0, 0, 0, 1].
        out = Quaternion(a[0], a[1], a[2], a[3]).Normalized();
    }
    // Writing uses the four-number form whatever was read, so a rotation authored as Euler degrees
    // is saved as a quaternion.
    static Json Write(const Quaternion& v, SaveContext&) { return Json::array({v.x, v.y, v.z, v.w}); }
};

// Colours: [r, g, b] or [r, g, b, a], channels 0..1.
template <> struct FieldCodec<Color> {
    static std::string Name() { return "Color"; }
    static void Read(const Json& v, Color& out, LoadContext& ctx, const std::string& ptr) {
        // Three channels mean an opaque colour: alpha is set to 1. Writing emits all four.
        if (v.is_array() && v.size() == 3) {
            auto a = Detail::ReadArray<3>(v, ctx, ptr, "[r, g, b]");
            out = Color(a[0], a[1], a[2], 1);
            return;
        }
        auto a = Detail::ReadArray<4>(v, ctx, ptr, "[r, g, b] or [r, g, b, a]");
        out = Color(a[0], a[1], a[2], a[3]);
    }
    static Json Write(const Color& v, SaveContext&) { return Json::array({v.r, v.g, v.b, v.a}); }
};

template <> struct FieldCodec<Bounds> {
    static std::string Name() { return "Bounds"; }
    static void Read(const Json& v, Bounds& out, LoadContext& ctx, const std::string& ptr) {
        // Both keys are checked first because operator[] on a const Json object must not be given
        // a missing key. Other keys in the object are ignored.
        if (!v.is_object() || !v.contains("center") || !v.contains("size"))
            ctx.Fail(ptr, "expected {\"center\": [x, y, z], \"size\": [x, y, z]}");
        Vector3 c, s;
        FieldCodec<Vector3>::Read(v["center"], c, ctx, ptr + "/center");
        FieldCodec<Vector3>::Read(v["size"], s, ctx, ptr + "/size");
        out = Bounds(c, s);
    }
    static Json Write(const Bounds& v, SaveContext& s) {
        return Json{{"center", FieldCodec<Vector3>::Write(v.center, s)},
                    {"size", FieldCodec<Vector3>::Write(v.size(), s)}};
    }
};

// A value or none: null for none.
template <class T> struct FieldCodec<std::optional<T>> {
    static std::string Name() { return FieldCodec<T>::Name() + " or none"; }
    static void Read(const Json& v, std::optional<T>& out, LoadContext& ctx, const std::string& ptr) {
        // Null is taken here, before the inner codec sees it. For an optional whose inner type
        // also accepts null, null therefore means none and not a held null.
        if (v.is_null()) {
            out.reset();
            return;
        }
        T value{};
        FieldCodec<T>::Read(v, value, ctx, ptr);
        out = std::move(value);
    }
    static Json Write(const std::optional<T>& v, SaveContext& s) {
        return v ? FieldCodec<T>::Write(*v, s) : Json(nullptr);
    }
};

template <class T> struct FieldCodec<std::vector<T>> {
    static std::string Name() { return "List<" + FieldCodec<T>::Name() + ">"; }
    static void Read(const Json& v, std::vector<T>& out, LoadContext& ctx, const std::string& ptr) {
        if (!v.is_array())
            ctx.Fail(ptr, "expected a list, got " + Detail::JsonTypeName(v));
        // Elements are default-constructed and then read in place, so T needs a default
        // constructor. The new list replaces the old one whole, and only once every element has
        // been read.
        std::vector<T> items(v.size());
        for (size_t i = 0; i < v.size(); ++i)
            FieldCodec<T>::Read(v[i], items[i], ctx, ptr + "/" + std::to_string(i));
        out = std::move(items);
    }
    static Json Write(const std::vector<T>& v, SaveContext& s) {
        Json out = Json::array();
        for (auto& item : v)
            out.push_back(FieldCodec<T>::Write(item, s));
        return out;
    }
};

// References to objects and components: null, or the id of an object or component in the same file. A
// component reference may also name an object id: the object's first component of the field's type.
template <class T> struct FieldCodec<Ref<T>> {
    static std::string Name() { return "Ref<" + TypeRegistry::Require<T>().name + ">"; }
    static void Read(const Json& v, Ref<T>& out, LoadContext& ctx, const std::string& ptr) {
        // Objects and components resolve through different look-ups. The component one is given
        // the wanted type, which it needs to choose a component when the id names an object.
        if constexpr (std::is_same_v<T, SceneObject>) {
            out = Ref<T>(Detail::ResolveObjectReference(ctx, v, ptr));
        } else {
            Component* c = Detail::ResolveComponentReference(ctx, v, TypeRegistry::Require<T>(), ptr);
            // dynamic_cast passes a null result on as a null reference and adjusts the address
            // when T is not at the start of the component.
            out = Ref<T>(dynamic_cast<T*>(c));
        }
    }
    static Json Write(const Ref<T>& v, SaveContext& s) { return s.Reference(Detail::AsObject(v.Get())); }
};

// Assets and templates: their path under assets/ (null for none).
template <class T> struct FieldCodec<std::shared_ptr<T>, std::enable_if_t<std::is_base_of_v<Asset, T>>> {
    static std::string Name() { return "Asset<" + Detail::DemangledName(typeid(T)) + ">"; }
    static void Read(const Json& v, std::shared_ptr<T>& out, LoadContext& ctx, const std::string& ptr) {
        // The static cast does no check of its own: it relies on the loader honouring the typeid
        // passed to it. A null pointer stays null.
        out = std::static_pointer_cast<T>(Detail::LoadAssetReference(ctx, v, typeid(T), ptr));
    }
    static Json Write(const std::shared_ptr<T>& v, SaveContext& s) {
        return Detail::WriteAssetReference(std::static_pointer_cast<Asset>(v), s);
    }
};

// Nested records: plain structs with a Describe, written as JSON objects.
template <class T>
struct FieldCodec<T, std::enable_if_t<Detail::Describable<T> && !std::is_base_of_v<Component, T> &&
                                      !std::is_base_of_v<Asset, T>>> {
    // Components and assets are excluded from this codec because fields refer to them, through Ref
    // or shared_ptr, instead of holding them inline.
    static std::string Name() { return TypeRegistry::Require<T>().name; }
    static void Read(const Json& v, T& out, LoadContext& ctx, const std::string& ptr);
    static Json Write(const T& v, SaveContext& s);
};

// Event hooks: a list of bindings {"target": <object id>, "component": "<type>", "method": "<name>"} with an
// optional "argument" for a one-parameter method.
template <class... A> struct FieldCodec<EventHook<A...>> {
    static std::string Name() { return "EventHook"; }
    static void Read(const Json& v, EventHook<A...>& out, LoadContext& ctx, const std::string& ptr);
    static Json Write(const EventHook<A...>& v, SaveContext& s);
};

namespace Detail {
// One binding with its target and method looked up, but not yet matched against the parameters of
// the hook; the hook's Read does that and builds the call.
struct ResolvedBinding {
    HookBinding binding;
    Ref<Component> component;
    const MethodInfo* method = nullptr;
    void* (*self)(Component*) = nullptr;
    // Gives the void* that the method's closures expect. They cast it straight back to the type
    // the method was registered on, so it must hold that type's address; a Component* turned into
    // void* could be off when the base is not at the start.
    std::function<void*(Component*)> fromComponent;
};
ResolvedBinding ResolveBinding(const Json& v, LoadContext& ctx, const std::string& ptr);
// Declared noreturn because its callers go on as if the signature had matched; after the last
// branch of the hook's Read, `call` would otherwise be empty.
[[noreturn]] void FailBindingSignature(const ResolvedBinding& b, LoadContext& ctx, const std::string& ptr,
                                       const std::string& expected);
} // namespace Detail

template <class... A>
void FieldCodec<EventHook<A...>>::Read(const Json& v, EventHook<A...>& out, LoadContext& ctx,
                                       const std::string& ptr) {
    if (!v.is_array())
        ctx.Fail(ptr, "expected a list of bindings, got " + Detail::JsonTypeName(v));
    // Every binding is resolved into this list before the hook is touched, so a bad third entry
    // leaves the hook with the bindings it had.
    std::vector<std::pair<HookBinding, std::function<void(A...)>>> resolved;
    for (size_t i = 0; i < v.size(); ++i) {
        std::string p = ptr + "/" + std::to_string(i);
        Detail::ResolvedBinding r = Detail::ResolveBinding(v[i], ctx, p);
        const MethodInfo* m = r.method;
        auto from = r.fromComponent;
        Ref<Component> target = r.component;
        std::function<void(A...)> call;
        // The cases run in order. For an EventHook<float>: a method without parameters drops the
        // event's value; a one-parameter method with an "argument" gets that fixed value; a
        // one-parameter method without it gets the event's float.
        if (m->arity() == 0) {
            auto invoke = std::any_cast<std::function<void(void*)>>(m->typedInvoker);
            // The closure holds a Ref and not a raw pointer, and asks it at every call, so a
            // binding whose target is gone does nothing.
            call = [target, from, invoke](A...) {
                if (Component* c = target.Get())
                    invoke(from(c));
            };
        } else if (m->arity() == 1 && r.binding.argument) {
            // Converted here, where the file's ids resolve: an argument naming an object or component works.
            auto bound = m->bindArgs(Json::array({*r.binding.argument}), ctx, p + "/argument");
            // Saves the converted value instead of the JSON that was read, so references go
            // through the SaveContext of the file being written. at(0) undoes the wrapping above.
            // This has to be set before the binding is copied into `resolved`.
            r.binding.writeArgument = [write = bound.write](SaveContext& s) { return write(s).at(0); };
            call = [target, from, bound = bound.call](A...) {
                if (Component* c = target.Get())
                    bound(from(c));
            };
        } else if constexpr (sizeof...(A) == 1) {
            using P = std::decay_t<std::tuple_element_t<0, std::tuple<A...>>>;
            // Types must be the same after decay, with no conversion: a float hook cannot drive a
            // method taking int, but const std::string& matches std::string. The any_cast below
            // needs exactly this type and would throw on another.
            if (m->arity() != 1 || m->parameter != std::type_index(typeid(P)))
                Detail::FailBindingSignature(r, ctx, p, "no parameter or one " + FieldCodec<P>::Name());
            auto invoke = std::any_cast<std::function<void(void*, P)>>(m->typedInvoker);
            call = [target, from, invoke](A... args) {
                if (Component* c = target.Get())
                    invoke(from(c), args...);
            };
        } else {
            // Reached by hooks with no parameter or several when the method takes a parameter and
            // the file gives no fixed argument, or when it takes more than one.
            Detail::FailBindingSignature(r, ctx, p, "no parameter, or one parameter with an \"argument\"");
        }
        resolved.emplace_back(r.binding, std::move(call));
    }
    // Runtime listeners that code added stay; the authored bindings are replaced.
    out.ClearBindings();
    for (auto& [binding, call] : resolved)
        out.AddBinding(std::move(binding), std::move(call));
}

template <class... A> Json FieldCodec<EventHook<A...>>::Write(const EventHook<A...>& v, SaveContext& s) {
    Json out = Json::array();
    for (auto& b : v.Bindings()) {
        Json j{{"target", s.Reference(Detail::AsObject(b.target.Get()))},
               {"component", b.componentType},
               {"method", b.method}};
        // The writer of the converted value comes first, and the stored JSON is the fallback. With
        // neither, the key is left out, which on reading means that the event's own value is
        // passed.
        if (b.writeArgument)
            j["argument"] = b.writeArgument(s);
        else if (b.argument)
            j["argument"] = *b.argument;
        out.push_back(std::move(j));
    }
    return out;
}

// Member templates of TypeBuilder that convert JSON (declared in engine/core/reflection/TypeBuilder.h).

template <class T>
template <class F, class B>
TypeBuilder<T>& TypeBuilder<T>::Field(std::string name, F B::*member, FieldOptions options) {
    static_assert(std::is_base_of_v<B, T>, "the field must belong to the type or a base of it");
    FieldInfo f;
    f.name = std::move(name);
    f.typeName = FieldCodec<F>::Name();
    f.min = options.min;
    f.max = options.max;
    // Taking the heading also clears it, so it marks only the first field registered after Header.
    f.header = std::exchange(_pendingHeader, {});
    f.read = [member, options, fieldName = f.name](void* self, const Json& v, LoadContext& ctx,
                                                   const std::string& ptr) {
        // Read into a fresh value, so the object keeps its old one if the conversion or the limit
        // check fails.
        F value{};
        FieldCodec<F>::Read(v, value, ctx, ptr);
        // Limits apply to plain numbers; bool counts as arithmetic in C++ and is left out. A
        // missing end prints as nothing, so AtLeast(0.5) reads "0.5..".
        if constexpr (std::is_arithmetic_v<F> && !std::is_same_v<F, bool>) {
            if (Detail::OutsideLimits(value, options))
                ctx.Fail(ptr, fmt::format("expected a value in {0}..{1} for '{2}', got {3}",
                                          options.min ? fmt::format("{}", *options.min) : "",
                                          options.max ? fmt::format("{}", *options.max) : "", fieldName,
                                          JsonExcerpt::Of(v)));
        }
        // self must have been made from a T*. It goes back to T* first and only then to B*,
        // because the base may sit at another address inside T.
        static_cast<B*>(static_cast<T*>(self))->*member = std::move(value);
    };
    f.write = [member](const void* self, SaveContext& ctx) -> Json {
        return FieldCodec<F>::Write(static_cast<const B*>(static_cast<const T*>(self))->*member, ctx);
    };
    // A field with the same name takes the place of the earlier one, so a type can run its base's
    // Describe and then redefine one of the fields.
    Replace(_info.fields, std::move(f));
    return *this;
}

template <class T>
template <class R, class B, class... P>
TypeBuilder<T>& TypeBuilder<T>::Method(std::string name, R (B::*fn)(P...)) {
    static_assert(std::is_base_of_v<B, T>, "the method must belong to the type or a base of it");
    MethodInfo m;
    m.name = std::move(name);
    (m.parameterTypes.push_back(FieldCodec<std::decay_t<P>>::Name()), ...);
    // A dry run: the arguments are converted and thrown away, so errors show up without a target
    // object and without calling the method.
    m.checkArgs = [](const Json& args, LoadContext& ctx, const std::string& ptr) {
        CheckJson<std::decay_t<P>...>(args, ctx, ptr, std::index_sequence_for<P...>{});
    };
    m.callJson = [fn](void* self, const Json& args, LoadContext& ctx, const std::string& ptr) {
        CallWithJson(static_cast<B*>(static_cast<T*>(self)), fn, args, ctx, ptr,
                     std::index_sequence_for<P...>{});
    };
    // Converts once and returns a call that can be repeated without JSON or a LoadContext, as a
    // hook needs when it fires long after loading.
    m.bindArgs = [fn](const Json& args, LoadContext& ctx,
                      const std::string& ptr) -> MethodInfo::BoundArguments {
        Json list = ArgumentList(args, sizeof...(P), ctx, ptr);
        // Shared by `call` and `write`, and by copies of them, so what is saved is the same set of
        // values the calls use.
        auto values = std::make_shared<std::tuple<std::decay_t<P>...>>();
        [&]<size_t... I>(std::index_sequence<I...>) {
            (FieldCodec<std::decay_t<P>>::Read(list[I], std::get<I>(*values), ctx,
                                               ptr + "/" + std::to_string(I)),
             ...);
        }
        (std::index_sequence_for<P...>{});
        MethodInfo::BoundArguments bound;
        bound.call = [fn, values](void* self) {
            // The stored values are passed as lvalues and not moved out, so they are still there
            // for the next call.
            std::apply([&](auto&... v) { (static_cast<B*>(static_cast<T*>(self))->*fn)(v...); }, *values);
        };
        bound.write = [values](SaveContext& s) {
            Json written = Json::array();
            std::apply([&](auto&... v) { (written.push_back(FieldCodec<std::decay_t<P>>::Write(v, s)), ...); },
                       *values);
            return written;
        };
        return bound;
    };
    // Only methods with no parameter or one get a typed invoker; with more it stays empty, and the
    // hook's Read rejects such methods before looking at it. The std::function types here must
    // match the any_casts there to the letter.
    if constexpr (sizeof...(P) == 0) {
        m.typedInvoker =
            std::function<void(void*)>([fn](void* self) { (static_cast<B*>(static_cast<T*>(self))->*fn)(); });
    } else if constexpr (sizeof...(P) == 1) {
        using P0 = std::decay_t<std::tuple_element_t<0, std::tuple<P...>>>;
        m.parameter = typeid(P0);
        m.typedInvoker = std::function<void(void*, P0)>(
            [fn](void* self, P0 a) { (static_cast<B*>(static_cast<T*>(self))->*fn)(a); });
    }
    Replace(_info.methods, std::move(m));
    return *this;
}

template <class T>
Json TypeBuilder<T>::ArgumentList(const Json& args, size_t count, LoadContext& ctx, const std::string& ptr) {
    // Brings the accepted shorthands to a list. For one parameter, 5 becomes [5] and null becomes
    // [null], a null argument; for none, null becomes []. Something that is already a list is
    // taken as the argument list itself, so a single list argument must come wrapped.
    Json list = args;
    if (!list.is_array()) {
        if (count == 1)
            list = Json::array({args});
        else if (list.is_null())
            list = Json::array();
    }
    if (!list.is_array() || list.size() != count)
        ctx.Fail(ptr, fmt::format("expected {0} argument(s), got {1}", count, JsonExcerpt::Of(args)));
    return list;
}
template <class T>
template <class... P, size_t... I>
void TypeBuilder<T>::CheckJson(const Json& args, LoadContext& ctx, const std::string& ptr,
                               std::index_sequence<I...>) {
    Json list = ArgumentList(args, sizeof...(P), ctx, ptr);
    // The fold reads from left to right, so the first bad argument is the one reported, at its
    // index.
    std::tuple<P...> values;
    (FieldCodec<P>::Read(list[I], std::get<I>(values), ctx, ptr + "/" + std::to_string(I)), ...);
    (void)values;
}
template <class T>
template <class B, class R, class... P, size_t... I>
void TypeBuilder<T>::CallWithJson(B* self, R (B::*fn)(P...), const Json& args, LoadContext& ctx,
                                  const std::string& ptr, std::index_sequence<I...>) {
    Json list = ArgumentList(args, sizeof...(P), ctx, ptr);
    // All arguments are converted before the call, so a bad one means that the method does not run
    // at all. The method's return value is dropped.
    std::tuple<std::decay_t<P>...> values;
    (FieldCodec<std::decay_t<P>>::Read(list[I], std::get<I>(values), ctx, ptr + "/" + std::to_string(I)),
     ...);
    (self->*fn)(std::get<I>(values)...);
}

template <class T>
void FieldCodec<T, std::enable_if_t<Detail::Describable<T> && !std::is_base_of_v<Component, T> &&
                                    !std::is_base_of_v<Asset, T>>>::Read(const Json& v, T& out,
                                                                         LoadContext& ctx,
                                                                         const std::string& ptr) {
    const TypeInfo& info = TypeRegistry::Require<T>();
    if (!v.is_object())
        ctx.Fail(ptr, "expected an object of " + info.name + ", got " + Detail::JsonTypeName(v));
    // Starts from the defaults of T and not from `out`: a key missing in the file gives the
    // default, even if the record held something else before.
    T value{};
    for (auto it = v.begin(); it != v.end(); ++it) {
        const FieldInfo* f = info.FindField(it.key());
        // Unknown keys are errors, so a misspelt field name is reported with the list of valid
        // ones instead of being ignored.
        if (!f)
            ctx.Fail(ptr + "/" + it.key(),
                     "unknown field of " + info.name + " (fields: " + info.FieldNames() + ")");
        f->read(&value, it.value(), ctx, ptr + "/" + it.key());
    }
    // Runs after the loop because the rule may compare several fields, and before the assignment,
    // so a record that breaks it does not reach `out`.
    if (info.check)
        info.check(&value, ctx, ptr);
    out = std::move(value);
}

template <class T>
Json FieldCodec<T, std::enable_if_t<Detail::Describable<T> && !std::is_base_of_v<Component, T> &&
                                    !std::is_base_of_v<Asset, T>>>::Write(const T& v, SaveContext& s) {
    const TypeInfo& info = TypeRegistry::Require<T>();
    Json out = Json::object();
    // Every registered field is written, including those still at their default.
    for (auto& f : info.fields)
        out[f.name] = f.write(&v, s);
    return out;
}

} // namespace Engine
