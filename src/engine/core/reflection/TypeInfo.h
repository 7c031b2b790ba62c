#pragma once

#include <nlohmann/json_fwd.hpp>

#include <any>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

namespace Engine {

class Object;
class Component;
class SceneObject;
class Asset;
class AssetDatabase;
using Json = nlohmann::json;

// What a field reader needs while a file is read: where it is (for errors), the ids of the objects the file
// defines, and the asset database.
struct LoadContext {
    std::string file;
    std::unordered_map<int64_t, Object*> ids;
    // Template copies of live objects: {"instance": N} names a live object outside the copy, which is kept.
    bool allowExternal = false;
    // Template copies of live objects: {"live": i} names an asset made at run time (a renderer's own material
    // copy), which has no file; the copy shares it.
    const std::vector<std::shared_ptr<Asset>>* liveAssets = nullptr;
    AssetDatabase* assets = nullptr;

    // Throws LoadError "<file>: <pointer>: <what>".
    // Pointers longer than this are cut in the message.
    static constexpr std::size_t PointerLimit = 400;
    [[noreturn]] void Fail(const std::string& pointer, const std::string& what) const;
    // An object reference: null, an id of this file, or {"instance": N} where allowed.
    Object* ResolveObject(const Json& value, const std::string& pointer) const;
};

// What a field writer needs: the file id of each object inside the tree being written.
struct SaveContext {
    std::unordered_map<const Object*, int64_t> ids;
    // Assets without a file met while writing; referenced as {"live": index}.
    std::vector<std::shared_ptr<Asset>> liveAssets;
    // A reference to an object: its id inside the tree, else {"instance": N} (kept by a template copy).
    Json Reference(const Object* object) const;
};

struct FieldInfo {
    std::string name;
    std::string typeName; // for error messages and the inspector: "float", "Vector3", "List<Nubix.Device>"
    std::optional<double> min, max;
    std::string header; // a heading the inspector shows above this field, or empty
    std::function<void(void* self, const Json& value, LoadContext& ctx, const std::string& pointer)> read;
    std::function<Json(const void* self, SaveContext& ctx)> write;
};

struct MethodInfo {
    std::string name;
    std::vector<std::string> parameterTypes;
    // Arguments as a JSON array, converted by the parameters' field codecs.
    std::function<void(void* self, const Json& args, LoadContext& ctx, const std::string& pointer)> callJson;
    // Converts the arguments without calling: a bad authored argument is a load error.
    std::function<void(const Json& args, LoadContext& ctx, const std::string& pointer)> checkArgs;
    // Converts the arguments once, while their file's ids are known, and returns the call with them: an
    // event-hook binding's authored argument (a reference is kept as a checked handle).
    struct BoundArguments {
        std::function<void(void* self)> call;
        // The converted arguments as a JSON array, written with the ids of the file being written.
        std::function<Json(SaveContext& ctx)> write;
    };
    std::function<BoundArguments(const Json& args, LoadContext& ctx, const std::string& pointer)> bindArgs;
    // For event-hook bindings: std::function<void(void*)> for no parameter, std::function<void(void*, P)> for
    // one parameter of decayed type P.
    std::any typedInvoker;
    std::type_index parameter = typeid(void);
    size_t arity() const { return parameterTypes.size(); }
};

enum class TypeKind { Component, Asset, Record };

struct TypeInfo {
    std::string name; // "Nubix.Device": the C++ name with "::" written as "."
    std::type_index type = typeid(void);
    TypeKind kind = TypeKind::Record;
    bool isBehaviour = false;
    bool isAbstract = false;
    int executionOrder = 0;
    // A behaviour type that declares OnPhysicsStep (itself or through a base below Behaviour); the physics
    // pass calls only these.
    bool hasPhysicsStep = false;
    std::vector<std::type_index> requiredComponents;

    std::function<std::unique_ptr<Component>()> createComponent;
    std::function<void*(Component*)> fromComponent; // the address of the exact type inside a component
    std::function<bool(const Component*)> isInstance;
    std::function<std::shared_ptr<Asset>()> createAsset;
    std::function<void*(Asset*)> fromAsset;
    std::function<std::shared_ptr<void>()> createRecord;

    std::vector<FieldInfo> fields;
    std::vector<MethodInfo> methods;
    // Runs once every field of a file's object is read, for rules that span fields (counts that must agree);
    // throws through ctx.Fail. `fieldsPointer` is the JSON pointer of the object's fields.
    std::function<void(const void* self, LoadContext& ctx, const std::string& fieldsPointer)> check;

    const FieldInfo* FindField(std::string_view fieldName) const;
    const MethodInfo* FindMethod(std::string_view methodName) const;
    std::string FieldNames() const;
    std::string MethodNames() const;
};

// Non-template helpers for the field codecs (defined in TypeRegistry.cpp).
namespace Detail {
SceneObject* ResolveObjectReference(const LoadContext& ctx, const Json& value, const std::string& pointer);
const Object* AsObject(const SceneObject* object);
const Object* AsObject(const Component* component);
Component* ResolveComponentReference(const LoadContext& ctx, const Json& value, const TypeInfo& type,
                                     const std::string& pointer);
std::shared_ptr<Asset> LoadAssetReference(const LoadContext& ctx, const Json& value, std::type_index type,
                                          const std::string& pointer);
Json WriteAssetReference(const std::shared_ptr<Asset>& asset, SaveContext& ctx);
std::string JsonTypeName(const Json& value);
std::string DemangledName(const std::type_info& type);
} // namespace Detail

} // namespace Engine
