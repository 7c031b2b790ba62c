/*
 * Keeps the process-wide tables of reflected types and turns JSON into live references and back. A
 * type is added once and then found by name or type_index; its FieldInfo and MethodInfo callbacks
 * do the typed work, while the registry calls here supply the object address and a LoadContext or
 * SaveContext. References to objects, components, assets and event-hook bindings are resolved
 * through that context. Bad names given by calling code throw ArgumentError, while bad JSON ends
 * in LoadContext::Fail, which throws LoadError with the file and JSON pointer.
 */
#include "engine/core/reflection/TypeRegistry.h"

#include "engine/core/reflection/FieldCodec.h"

#include "engine/base/SafeText.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/SceneObject.h"

#include <cxxabi.h>

#include <algorithm>
#include <map>
#include <unordered_map>

namespace Engine {

namespace {
// The vector owns each TypeInfo; the two maps hold raw pointers into it, so an entry must not be
// removed from the vector while a map still names it.
struct TypeTables {
    std::vector<std::unique_ptr<TypeInfo>> types;
    std::unordered_map<std::type_index, TypeInfo*> byType;
    // std::less<> makes the map searchable with a string_view, without building a std::string for
    // each lookup.
    std::map<std::string, TypeInfo*, std::less<>> byName;
    std::unordered_map<std::type_index, std::vector<std::pair<std::string, int64_t>>> enums;
};
TypeTables& TheRegistry() {
    // Built on first call, so a registration that runs during static initialization of another
    // source file finds the tables ready.
    static TypeTables registry;
    return registry;
}
} // namespace

// The pointer leads into the fields vector, so it stays good only until a field is added to this
// type. The same holds for FindMethod and its vector.
const FieldInfo* TypeInfo::FindField(std::string_view fieldName) const {
    for (auto& f : fields)
        if (f.name == fieldName)
            return &f;
    return nullptr;
}

const MethodInfo* TypeInfo::FindMethod(std::string_view methodName) const {
    for (auto& m : methods)
        if (m.name == methodName)
            return &m;
    return nullptr;
}

// Made for error messages: fields speed and mass give "speed, mass", and a type without fields
// gives "none" so that the sentence still reads well.
std::string TypeInfo::FieldNames() const {
    std::string out;
    for (auto& f : fields)
        out += (out.empty() ? "" : ", ") + f.name;
    return out.empty() ? "none" : out;
}

std::string TypeInfo::MethodNames() const {
    std::string out;
    for (auto& m : methods)
        out += (out.empty() ? "" : ", ") + m.name;
    return out.empty() ? "none" : out;
}

// The returned reference stays valid as more types are added, because the vector moves the
// unique_ptrs and not the TypeInfo objects. Adding the same type or name again points the maps at
// the newer entry, while the older one stays owned and listed by All.
TypeInfo& TypeRegistry::Add(std::unique_ptr<TypeInfo> info) {
    auto& r = TheRegistry();
    // Taken before the move at the end: after that, info is null and can no longer be
    // dereferenced.
    TypeInfo& ref = *info;
    r.byType[info->type] = info.get();
    r.byName[info->name] = info.get();
    r.types.push_back(std::move(info));
    return ref;
}

const TypeInfo* TypeRegistry::Find(std::string_view name) {
    auto& r = TheRegistry();
    auto it = r.byName.find(name);
    if (it != r.byName.end()) {
        // Describe may have renamed the type after it was added.
        if (it->second->name == name)
            return it->second;
    }
    // The name index is filled when a type is added, so a later rename is found by this scan over
    // the current names. An unknown name costs the full scan each time.
    for (auto& t : r.types)
        if (t->name == name) {
            // Indexes the current name so the next lookup is direct. The old key may remain; the
            // name comparison above keeps it from answering for a name the type no longer has.
            r.byName[t->name] = t.get();
            return t.get();
        }
    return nullptr;
}

const TypeInfo* TypeRegistry::Find(std::type_index type) {
    auto& r = TheRegistry();
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

TypeInfo* TypeRegistry::FindMutable(std::type_index type) {
    auto& r = TheRegistry();
    auto it = r.byType.find(type);
    return it == r.byType.end() ? nullptr : it->second;
}

// The list is a snapshot in the order of registration; the infos themselves stay owned by the
// registry.
std::vector<const TypeInfo*> TypeRegistry::All() {
    std::vector<const TypeInfo*> out;
    for (auto& t : TheRegistry().types)
        out.push_back(t.get());
    return out;
}

void TypeRegistry::AddEnum(std::type_index type, std::vector<std::pair<std::string, int64_t>> values) {
    TheRegistry().enums[type] = std::move(values);
}

// Null means the enum was never registered. The pointer leads to the stored list, whose contents a
// later AddEnum for the same type replaces.
const std::vector<std::pair<std::string, int64_t>>* TypeRegistry::EnumValues(std::type_index type) {
    auto& e = TheRegistry().enums;
    auto it = e.find(type);
    return it == e.end() ? nullptr : &it->second;
}

namespace {
// The registered type of a component and one of its fields, or an ArgumentError naming what exists.
const TypeInfo& TypeOf(const Component& component) {
    const TypeInfo* info = component.GetTypeInfo();
    if (!info)
        throw ArgumentError(fmt::format("{0} is not a registered type", component.TypeName()));
    return *info;
}

const FieldInfo& FieldOf(const TypeInfo& info, std::string_view field) {
    const FieldInfo* f = info.FindField(field);
    if (!f)
        throw ArgumentError(
            fmt::format("{0} has no field '{1}' (fields: {2})", info.name, field, info.FieldNames()));
    return *f;
}
} // namespace

// Both lookups throw before anything is written. The context has no ids and does not allow
// instance references, so an object reference resolved through it can only be null.
void TypeRegistry::SetField(Component& component, std::string_view field, const Json& value) {
    const TypeInfo& info = TypeOf(component);
    const FieldInfo& f = FieldOf(info, field);
    LoadContext ctx;
    ctx.file = component.sceneObject().Path() + " " + info.name;
    Runtime& runtime = component.sceneObject().scene().runtime();
    ctx.assets = &runtime.assets();
    // OnSettingChanged may run between frames (an inspector, a test): it reads this runtime's time.
    Runtime::ActiveScope active(runtime);
    // The reader works on a void pointer, so it must get the address of the exact type inside the
    // component, which fromComponent supplies. If the read throws, OnSettingChanged is not called.
    f.read(info.fromComponent(&component), value, ctx, "/" + std::string(field));
    if (auto* b = dynamic_cast<Behaviour*>(&component))
        b->OnSettingChanged(field);
}

Json TypeRegistry::GetField(const Component& component, std::string_view field) {
    const TypeInfo& info = TypeOf(component);
    SaveContext ctx;
    // The const_cast is there because fromComponent takes a mutable pointer; write takes the
    // address as const again. With no ids in the context, Reference writes a non-null object as
    // {"instance": N}.
    return FieldOf(info, field).write(info.fromComponent(const_cast<Component*>(&component)), ctx);
}

// Uses the first factory the type has. The instance lives until the value has been written to
// JSON, so the result does not depend on it.
Json TypeRegistry::DefaultValue(const TypeInfo& type, std::string_view field) {
    const FieldInfo& f = FieldOf(type, field);
    SaveContext ctx;
    // A throwaway instance: constructors only set defaults, they never reach the scene.
    if (type.createComponent) {
        std::unique_ptr<Component> instance = type.createComponent();
        return f.write(type.fromComponent(instance.get()), ctx);
    }
    if (type.createAsset) {
        std::shared_ptr<Asset> instance = type.createAsset();
        return f.write(type.fromAsset(instance.get()), ctx);
    }
    if (type.createRecord) {
        std::shared_ptr<void> instance = type.createRecord();
        return f.write(instance.get(), ctx);
    }
    throw ArgumentError(fmt::format("{0} cannot be made, so its fields have no defaults", type.name));
}

void TypeRegistry::CallMethod(Component& component, std::string_view method, const Json& args,
                              LoadContext* ctx) {
    const TypeInfo* info = &TypeOf(component);
    const MethodInfo* m = info->FindMethod(method);
    if (!m)
        throw ArgumentError(
            fmt::format("{0} has no method '{1}' (methods: {2})", info->name, method, info->MethodNames()));
    // Used when the caller passes no context. A caller's own context replaces it as a whole, so
    // its ids, file name and assets then apply to the arguments.
    LoadContext local;
    local.file = component.sceneObject().Path() + " " + info->name + "." + std::string(method);
    Runtime& runtime = component.sceneObject().scene().runtime();
    local.assets = &runtime.assets();
    Runtime::ActiveScope active(runtime);
    m->callJson(info->fromComponent(&component), args, ctx ? *ctx : local, "/args");
}

void LoadContext::Fail(const std::string& pointer, const std::string& what) const {
    // A pointer may carry a key from the file of any length; the place stays readable when cut.
    throw LoadError(fmt::format(
        "{0}: {1}: {2}", file, pointer.empty() ? "/" : SafeText::ForLog(pointer, PointerLimit, false), what));
}

Object* LoadContext::ResolveObject(const Json& value, const std::string& pointer) const {
    if (value.is_null())
        return nullptr;
    // The object must hold this one key. {"instance": 5, "x": 1} falls through to the integer
    // check and fails there.
    if (value.is_object() && value.contains("instance") && value.size() == 1) {
        if (!allowExternal)
            Fail(pointer, "instance references are only valid in copies of live objects");
        Object* o = Object::FindByInstanceId(value["instance"].get<uint64_t>());
        return o;
    }
    // Signed and unsigned integers both pass, but 3.0 is stored as a float and is refused.
    if (!value.is_number_integer())
        Fail(pointer, "expected an object id (integer) or null, got " + Detail::JsonTypeName(value));
    auto it = ids.find(value.get<int64_t>());
    if (it == ids.end())
        Fail(pointer, fmt::format("no object or component with id {0} in this file", value.get<int64_t>()));
    return it->second;
}

// An id in the tree being written wins over the instance id, so references between objects of one
// tree stay inside a copy of it.
Json SaveContext::Reference(const Object* object) const {
    if (!object)
        return nullptr;
    auto it = ids.find(object);
    if (it != ids.end())
        return it->second;
    return Json{{"instance", object->GetInstanceId()}};
}

namespace Detail {

std::string JsonTypeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer (" + JsonExcerpt::Of(value) + ")";
    case Json::value_t::number_float:
        return "a number (" + JsonExcerpt::Of(value) + ")";
    case Json::value_t::string:
        return "a string (" + JsonExcerpt::Of(value) + ")";
    case Json::value_t::array:
        return "a list";
    case Json::value_t::object:
        return "an object";
    default:
        return "an unexpected value";
    }
}

std::string DemangledName(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates the buffer with malloc, so it is released with std::free, which
    // also accepts the null of a failed call. On failure the raw type name is used instead.
    char* raw = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string name = status == 0 && raw ? raw : type.name();
    std::free(raw);
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        // Both colons are consumed: in "Nubix::Device" the match at index 5 writes one dot and
        // skips index 6, giving "Nubix.Device".
        if (name.compare(i, 2, "::") == 0) {
            out += '.';
            ++i;
        } else {
            out += name[i];
        }
    }
    return out;
}

SceneObject* ResolveObjectReference(const LoadContext& ctx, const Json& value, const std::string& pointer) {
    Object* o = ctx.ResolveObject(value, pointer);
    if (o && !dynamic_cast<SceneObject*>(o))
        ctx.Fail(pointer, "expected the id of a scene object, got a component's");
    // The check above has ruled out other kinds of object, so the static_cast is valid; a null
    // reference passes through as null.
    return static_cast<SceneObject*>(o);
}

// TypeInfo.h only forward-declares these classes, so code that sees no more than that cannot
// convert to Object itself. The upcast is done here, where the classes are complete.
const Object* AsObject(const SceneObject* object) {
    return object;
}
const Object* AsObject(const Component* component) {
    return component;
}

// Accepts the id of the component itself or of the scene object that carries it. Null stays null,
// but an object without a matching component is an error.
Component* ResolveComponentReference(const LoadContext& ctx, const Json& value, const TypeInfo& type,
                                     const std::string& pointer) {
    Object* o = ctx.ResolveObject(value, pointer);
    if (!o)
        return nullptr;
    if (auto* c = dynamic_cast<Component*>(o)) {
        if (!type.isInstance(c))
            ctx.Fail(pointer, fmt::format("component {0} is a {1}, expected a {2}", JsonExcerpt::Of(value),
                                          c->TypeName(), type.name));
        return c;
    }
    auto* object = dynamic_cast<SceneObject*>(o);
    Component* c = object ? object->GetComponent(type) : nullptr;
    if (!c)
        ctx.Fail(pointer, fmt::format("object {0} ('{1}') has no {2}", JsonExcerpt::Of(value),
                                      object ? object->name() : "?", type.name));
    return c;
}

std::shared_ptr<Asset> LoadAssetReference(const LoadContext& ctx, const Json& value, std::type_index type,
                                          const std::string& pointer) {
    if (value.is_null())
        return nullptr;
    // Without a liveAssets list this form is not recognized, and the value fails below as not
    // being a path.
    if (value.is_object() && value.size() == 1 && value.contains("live") && ctx.liveAssets) {
        size_t index = value["live"].get<size_t>();
        if (index >= ctx.liveAssets->size())
            ctx.Fail(pointer, "no such run-time asset");
        return (*ctx.liveAssets)[index];
    }
    if (!value.is_string())
        ctx.Fail(pointer, "expected an asset path under assets/ or null, got " + JsonTypeName(value));
    if (!ctx.assets)
        ctx.Fail(pointer, "assets cannot be loaded here");
    try {
        if (type == std::type_index(typeid(Template)))
            return ctx.assets->LoadTemplate(value.get<std::string>());
        return ctx.assets->Load(value.get<std::string>(), type);
    } catch (const LoadError& e) {
        // Reports the failure again at the place of the reference, so the message names the
        // referring file and pointer first and then the asset's own error. Other exception types
        // pass through unchanged.
        ctx.Fail(pointer, e.what());
    }
}

Json WriteAssetReference(const std::shared_ptr<Asset>& asset, SaveContext& ctx) {
    if (!asset)
        return nullptr;
    if (!asset->path().empty())
        return asset->path();
    // Compares by identity so that sharing survives: writing assets A, B, A gives the indexes 0,
    // 1, 0, and the list holds two entries.
    for (size_t i = 0; i < ctx.liveAssets.size(); ++i)
        if (ctx.liveAssets[i] == asset)
            return Json{{"live", i}};
    ctx.liveAssets.push_back(asset);
    return Json{{"live", ctx.liveAssets.size() - 1}};
}

// The shape of the binding is checked first, then target, component and method are resolved in
// that order, since each step needs the one before. Every failure points at the key concerned, or
// at the binding itself when a key is missing or has the wrong type.
ResolvedBinding ResolveBinding(const Json& v, LoadContext& ctx, const std::string& ptr) {
    if (!v.is_object())
        ctx.Fail(ptr, "expected a binding {\"target\": id, \"component\": type, \"method\": name}");
    for (auto it = v.begin(); it != v.end(); ++it)
        if (it.key() != "target" && it.key() != "component" && it.key() != "method" && it.key() != "argument")
            ctx.Fail(ptr + "/" + it.key(),
                     "unknown key of a binding (keys: target, component, method, argument)");
    if (!v.contains("target"))
        ctx.Fail(ptr, "a binding needs a \"target\" object id");
    if (!v.contains("component") || !v["component"].is_string())
        ctx.Fail(ptr, "a binding needs a \"component\" type name");
    if (!v.contains("method") || !v["method"].is_string())
        ctx.Fail(ptr, "a binding needs a \"method\" name");
    ResolvedBinding r;
    Object* o = ctx.ResolveObject(v["target"], ptr + "/target");
    // A null target gives null here too, so it is refused with the same message as a component's
    // id.
    auto* object = dynamic_cast<SceneObject*>(o);
    if (!object)
        ctx.Fail(ptr + "/target", "expected the id of a scene object");
    std::string typeName = v["component"].get<std::string>();
    const TypeInfo* type = TypeRegistry::Find(typeName);
    if (!type || type->kind != TypeKind::Component)
        ctx.Fail(ptr + "/component", "unknown component type '" + typeName + "'");
    Component* c = object->GetComponent(*type);
    if (!c)
        ctx.Fail(ptr + "/component", fmt::format("object '{0}' has no {1}", object->name(), typeName));
    // The method may be declared for the exact type of the component found.
    const TypeInfo* exact = c->GetTypeInfo();
    std::string method = v["method"].get<std::string>();
    const MethodInfo* m = exact ? exact->FindMethod(method) : nullptr;
    if (!m)
        ctx.Fail(ptr + "/method", fmt::format("{0} has no method '{1}' (methods: {2})", typeName, method,
                                              exact ? exact->MethodNames() : "none"));
    r.binding.target = Ref<SceneObject>(object);
    r.binding.componentType = typeName;
    r.binding.method = method;
    // A null argument counts as none. Otherwise the JSON is copied, so the binding does not depend
    // on the parsed file staying alive.
    if (v.contains("argument") && !v["argument"].is_null())
        r.binding.argument = std::make_shared<const Json>(v["argument"]);
    r.component = Ref<Component>(c);
    r.method = m;
    // Must come from the same type as the method, because the method's callbacks expect the
    // address of that exact type. A method was found, so exact is not null here.
    r.fromComponent = exact->fromComponent;
    return r;
}

// Does not return normally, since it ends in Fail. For a method with parameters float and int, the
// message shows them as "(float, int)" beside the expected signature.
void FailBindingSignature(const ResolvedBinding& b, LoadContext& ctx, const std::string& ptr,
                          const std::string& expected) {
    std::string params;
    for (auto& p : b.method->parameterTypes)
        params += (params.empty() ? "" : ", ") + p;
    ctx.Fail(ptr + "/method", fmt::format("{0}.{1}({2}) cannot be bound to this hook: expected {3}",
                                          b.binding.componentType, b.binding.method, params, expected));
}

} // namespace Detail

} // namespace Engine
