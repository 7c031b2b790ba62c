/*
 * Turns JSON object trees into live scene objects and back again. Loading runs in two phases:
 * BuildTree creates objects and components recursively while recording ids and pending field
 * values in a shared Build, then FinishBuild fills in and checks the fields once each id is known.
 * Until then the tree is held by unique_ptr outside the scene, so a failure simply destroys it.
 * Commit, or the end of LoadSceneJson, hands the finished roots to the scene and then starts their
 * behaviours. Copying a live object goes through the same path: it is serialized to JSON first and
 * rebuilt from that.
 */
#include "engine/core/files/SceneLoader.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeRegistry.h"

#include "engine/base/SafeText.h"
#include "engine/core/runtime/internal/RuntimeLifecycle.h"

#include <fmt/format.h>

#include <unordered_map>

namespace Engine {

// Working state shared by BuildTree, ReadHeader, ReadComponents and FinishBuild during one build.
// Ids and pending components pile up across all roots of a scene, so references may cross from one
// root to another. A fresh Build is needed for each load, since leftover ids would count as
// duplicates.
struct SceneLoader::Build {
    Runtime* runtime = nullptr;
    LoadContext ctx;
    // A component whose fields still wait to be read. `fields` points into the caller's JSON, not
    // at a copy, so that document must stay alive and unchanged until FinishBuild returns; it is
    // null when the entry has no "fields" key. `pointer` is a copy because Build::path has moved
    // on by the time it is used.
    struct Pending {
        Component* component;
        const Json* fields;
        std::string pointer;
    };
    std::vector<Pending> components;
    // Where each id was first seen, kept so that a duplicate can name the earlier place. The id's
    // target itself is in ctx.ids.
    std::unordered_map<int64_t, std::string> idPlaces;
    std::string path; // the pointer of the object being built

    // The object's tag, layer, active flag and transform, from its entry `j` at `path`.
    void ReadHeader(const Json& j, SceneObject& object);
    // Attaches the listed components; their fields are set once the whole tree stands (FinishBuild).
    void ReadComponents(const Json& list, SceneObject& object);
};

namespace {

// Fails on the first key of `object` that is not in `keys`, so a misspelled key is reported and
// not silently ignored. With ptr "/objects/0" and a key "nmae", the error is placed at
// "/objects/0/nmae" and lists the accepted keys. The caller must already know that `object` is a
// JSON object, because iterators over other kinds have no key().
void CheckKeys(const Json& object, const LoadContext& ctx, const std::string& ptr,
               std::initializer_list<const char*> keys, const char* what) {
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool known = false;
        std::string list;
        for (const char* k : keys) {
            known = known || it.key() == k;
            list += (list.empty() ? "" : ", ") + std::string(k);
        }
        if (!known)
            ctx.Fail(ptr + "/" + it.key(), fmt::format("unknown key of {0} (keys: {1})", what, list));
    }
}

void RegisterId(SceneLoader::Build& build, const Json& object, const std::string& ptr, Object* target);

} // namespace

namespace {
// Records an optional "id" for an object or a component. Both share one number space: id 7 at
// /objects/0 and again at /objects/1/components/0 fails at the second place and names the first.
// An entry without an id is accepted, but nothing in the file can then refer to it by number.
void RegisterId(SceneLoader::Build& build, const Json& object, const std::string& ptr, Object* target) {
    if (!object.contains("id"))
        return;
    const Json& id = object["id"];
    // A number written as 3.0 is parsed as floating point and is refused here too.
    if (!id.is_number_integer())
        build.ctx.Fail(ptr + "/id", "expected an integer id, got " + Detail::JsonTypeName(id));
    int64_t value = id.get<int64_t>();
    if (auto it = build.idPlaces.find(value); it != build.idPlaces.end())
        build.ctx.Fail(ptr + "/id", fmt::format("id {0} is already used at {1}; ids must be unique in a file",
                                                value, it->second));
    build.idPlaces[value] = ptr;
    build.ctx.ids[value] = target;
}
} // namespace

namespace {

// Applies the parts of the transform that are present; an absent one keeps the value the new
// object started with. The contains() tests are required, since operator[] on a const JSON object
// must not be given a missing key. Values are local to the parent, matching what SerializeObject
// writes.
void ReadTransform(const Json& t, LoadContext& ctx, const std::string& tp, Transform& tr) {
    if (!t.is_object())
        ctx.Fail(tp, "expected {\"position\": [x, y, z], \"rotation\": [x, y, z], \"scale\": [x, y, z]}");
    CheckKeys(t, ctx, tp, {"position", "rotation", "scale"}, "a transform");
    if (t.contains("position")) {
        Vector3 v;
        FieldCodec<Vector3>::Read(t["position"], v, ctx, tp + "/position");
        tr.SetLocalPosition(v);
    }
    if (t.contains("rotation")) {
        Quaternion q;
        FieldCodec<Quaternion>::Read(t["rotation"], q, ctx, tp + "/rotation");
        tr.SetLocalRotation(q);
    }
    if (t.contains("scale")) {
        Vector3 v;
        FieldCodec<Vector3>::Read(t["scale"], v, ctx, tp + "/scale");
        tr.SetLocalScale(v);
    }
}

// The concrete component type that component entry `c` names; fails naming the known ones.
const TypeInfo& ComponentType(const Json& c, const LoadContext& ctx, const std::string& cp) {
    // The checks below run from shape to meaning, and each relies on the one before it: Fail does
    // not return, so `type` can be used freely once the lookup has passed.
    if (!c.is_object())
        ctx.Fail(cp, "expected a component {\"type\": ..., \"fields\": {...}}");
    CheckKeys(c, ctx, cp, {"type", "id", "enabled", "fields"}, "a component");
    if (!c.contains("type") || !c["type"].is_string())
        ctx.Fail(cp + "/type", "expected the component's type name");
    std::string typeName = c["type"].get<std::string>();
    const TypeInfo* type = TypeRegistry::Find(typeName);
    if (!type || type->kind != TypeKind::Component) {
        std::string known;
        // The suggestions leave out abstract types and Transform, because naming either one in a
        // component entry is refused further down.
        for (const TypeInfo* t : TypeRegistry::All())
            if (t->kind == TypeKind::Component && t->createComponent &&
                t->type != std::type_index(typeid(Transform)))
                known += (known.empty() ? "" : ", ") + t->name;
        ctx.Fail(cp + "/type",
                 fmt::format("unknown component type '{0}' (known: {1})", SafeText::ForLog(typeName), known));
    }
    if (type->type == std::type_index(typeid(Transform)))
        ctx.Fail(cp + "/type",
                 "the transform is set with the object's \"transform\" key, not as a component");
    if (!type->createComponent)
        ctx.Fail(cp + "/type", fmt::format("{0} is abstract; use a concrete type", typeName));
    return *type;
}

} // namespace

// Reads straight into the object's members, which is possible because the object has not joined a
// scene yet. Keys that are absent leave the defaults in place.
void SceneLoader::Build::ReadHeader(const Json& j, SceneObject& object) {
    const std::string& ptr = path;
    if (j.contains("tag"))
        FieldCodec<std::string>::Read(j["tag"], object._tag, ctx, ptr + "/tag");
    if (j.contains("layer")) {
        // Goes through a local so that the range is checked before the object changes: 31 is
        // stored, 32 and -1 fail.
        int layer = 0;
        FieldCodec<int>::Read(j["layer"], layer, ctx, ptr + "/layer");
        if (layer < 0 || layer > 31)
            ctx.Fail(ptr + "/layer", fmt::format("expected a layer in 0..31, got {0}", layer));
        object._layer = layer;
    }
    if (j.contains("active"))
        FieldCodec<bool>::Read(j["active"], object._activeSelf, ctx, ptr + "/active");
    if (j.contains("transform"))
        ReadTransform(j["transform"], ctx, ptr + "/transform", object.transform());
}

// Creates and attaches each component in list order, registers its id and queues its fields. Field
// values are not read here because they may refer to ids that appear later in the file, such as
// those of a child or of the next root.
void SceneLoader::Build::ReadComponents(const Json& list, SceneObject& object) {
    std::string lp = path + "/components";
    if (!list.is_array())
        ctx.Fail(lp, "expected a list of components");
    for (size_t i = 0; i < list.size(); ++i) {
        const Json& c = list[i];
        std::string cp = lp + "/" + std::to_string(i);
        const TypeInfo& type = ComponentType(c, ctx, cp);
        Component& component = object.AttachComponent(type.createComponent());
        RegisterId(*this, c, cp, &component);
        if (c.contains("enabled")) {
            // An "enabled" key on a component that is not a Behaviour is an error whatever its
            // value, since there is no flag to store it in.
            auto* b = dynamic_cast<Behaviour*>(&component);
            if (!b)
                ctx.Fail(cp + "/enabled", fmt::format("{0} is not a behaviour and has no enabled flag",
                                                      c["type"].get<std::string>()));
            FieldCodec<bool>::Read(c["enabled"], b->_enabled, ctx, cp + "/enabled");
        }
        const Json* fields = nullptr;
        if (c.contains("fields")) {
            fields = &c["fields"];
            if (!fields->is_object())
                ctx.Fail(cp + "/fields", "expected an object of field values");
        }
        // Queued even without fields, because FinishBuild still has to satisfy the type's
        // requirements and run its check.
        components.push_back({&component, fields, cp});
    }
}

// Builds one object and, by recursion, its children, depth first. The result is owned by the
// returned pointer and children by their parent's _children, while _parent is a plain back
// pointer. If anything fails midway, unwinding frees the part built so far.
std::unique_ptr<SceneObject> SceneLoader::BuildTree(Runtime& runtime, const Json& j, Build& build,
                                                    SceneObject* parent) {
    auto& ctx = build.ctx;
    // A reference to the shared buffer, not a copy: it names this object except while the loop
    // over the children has extended it.
    const std::string& ptr = build.path;
    if (!j.is_object())
        ctx.Fail(ptr,
                 "expected an object {\"name\": ..., \"components\": [...]}, got " + Detail::JsonTypeName(j));
    CheckKeys(j, ctx, ptr, {"id", "name", "tag", "layer", "active", "transform", "components", "children"},
              "an object");
    std::string name = "Object";
    if (j.contains("name"))
        FieldCodec<std::string>::Read(j["name"], name, ctx, ptr + "/name");
    auto object = std::make_unique<SceneObject>(runtime.scene(), name);
    object->_parent = parent;
    RegisterId(build, j, ptr, object.get());
    build.ReadHeader(j, *object);
    if (j.contains("components"))
        build.ReadComponents(j["components"], *object);
    if (j.contains("children")) {
        const Json& list = j["children"];
        if (!list.is_array())
            ctx.Fail(ptr + "/children", "expected a list of objects");
        // With path "/objects/2" the mark is 10. Child 0 is built at "/objects/2/children/0"; the
        // next pass cuts back to 10 characters before appending "/children/1". The final resize
        // gives the caller its own path back.
        const size_t mark = build.path.size();
        for (size_t i = 0; i < list.size(); ++i) {
            build.path.resize(mark);
            build.path += "/children/" + std::to_string(i);
            object->_children.push_back(BuildTree(runtime, list[i], build, object.get()));
        }
        build.path.resize(mark);
    }
    return object;
}

// Completes a build in three passes over the queued components: requirements, field values, then
// type checks. It must run after the last BuildTree call of the build, when the id table is
// complete.
void SceneLoader::FinishBuild(Build& build) {
    auto& ctx = build.ctx;
    // Required components first, so that references to them resolve... they have no ids, so order is free.
    size_t count = build.components.size();
    // Components that EnsureRequirements attaches have no entry in the file, so they are not in
    // build.components and the later passes do not visit them.
    for (size_t i = 0; i < count; ++i) {
        auto& p = build.components[i];
        const TypeInfo* type = p.component->GetTypeInfo();
        try {
            p.component->sceneObject().EnsureRequirements(*type, 0);
        } catch (const MissingComponentError& e) {
            // Turns the exception into a load error placed at the component that has the
            // requirement.
            ctx.Fail(p.pointer, e.what());
        }
    }
    for (auto& p : build.components) {
        if (!p.fields)
            continue;
        const TypeInfo* type = p.component->GetTypeInfo();
        // Field readers and checks take the pointer that fromComponent returns, not the Component
        // pointer itself.
        void* self = type->fromComponent(p.component);
        for (auto it = p.fields->begin(); it != p.fields->end(); ++it) {
            std::string fp = p.pointer + "/fields/" + it.key();
            const FieldInfo* f = type->FindField(it.key());
            if (!f)
                ctx.Fail(fp,
                         fmt::format("unknown field of {0} (fields: {1})", type->name, type->FieldNames()));
            // Fields not named in the file are never touched and keep what the component was
            // created with.
            f->read(self, it.value(), ctx, fp);
        }
    }
    // A separate pass, so that a check sees the field values of all components in the build, not
    // just those before it. It also runs for components without "fields"; their errors still point
    // at "/fields".
    for (auto& p : build.components) {
        const TypeInfo* type = p.component->GetTypeInfo();
        if (type->check)
            type->check(type->fromComponent(p.component), ctx, p.pointer + "/fields");
    }
}

// Moves a finished tree into the scene and starts its behaviours. The tree must have been through
// FinishBuild, as nothing is checked here.
SceneObject& SceneLoader::Commit(Runtime& runtime, std::unique_ptr<SceneObject> root, SceneObject* parent) {
    // The positioned Instantiate sets _parent early to place the root; it is cleared so that Adopt
    // receives a detached root and makes the link itself.
    root->_parent = nullptr;
    SceneObject& object = runtime.scene().Adopt(std::move(root), parent);
    // The list is gathered before CreateBehaviours, so the walk over the tree is finished by the
    // time behaviours start.
    std::vector<Behaviour*> behaviours;
    object.VisitHierarchy([&](SceneObject& o) {
        for (auto& c : o._components)
            if (auto* b = dynamic_cast<Behaviour*>(c.get()))
                behaviours.push_back(b);
    });
    RuntimeLifecycle::CreateBehaviours(runtime, behaviours);
    return object;
}

std::vector<SceneObject*> SceneLoader::LoadScene(Runtime& runtime, const std::filesystem::path& file) {
    // The same forward-slash spelling of the path is used in errors from reading the file and from
    // building it.
    std::string display = file.generic_string();
    Json scene = AssetDatabase::ReadJsonFile(file, display);
    return LoadSceneJson(runtime, scene, display);
}

// Builds all roots with one Build, then adopts them together. Everything that can be refused in
// the file is refused by the end of FinishBuild, so an error in the last object also keeps the
// first out of the scene.
std::vector<SceneObject*> SceneLoader::LoadSceneJson(Runtime& runtime, const Json& scene,
                                                     const std::string& displayName) {
    Runtime::ActiveScope active(runtime);
    Build build;
    build.runtime = &runtime;
    build.ctx.file = displayName;
    build.ctx.assets = &runtime.assets();
    if (!scene.is_object())
        build.ctx.Fail("/", "expected a scene {\"name\": ..., \"objects\": [...]}");
    CheckKeys(scene, build.ctx, "", {"name", "objects"}, "a scene");
    // Checked up front because the name is not applied until after FinishBuild, when a wrong type
    // could no longer be reported as an ordinary load error.
    if (scene.contains("name") && !scene["name"].is_string())
        build.ctx.Fail("/name", "expected the scene's name as a string, got " + Detail::JsonTypeName(scene["name"]));
    if (!scene.contains("objects") || !scene["objects"].is_array())
        build.ctx.Fail("/objects", "expected a list of objects");
    std::vector<std::unique_ptr<SceneObject>> roots;
    const Json& objects = scene["objects"];
    for (size_t i = 0; i < objects.size(); ++i) {
        build.path = "/objects/" + std::to_string(i);
        roots.push_back(BuildTree(runtime, objects[i], build, nullptr));
    }
    FinishBuild(build);
    if (scene.contains("name"))
        runtime.scene().SetName(scene["name"].get<std::string>());

    std::vector<SceneObject*> out;
    std::vector<Behaviour*> behaviours;
    // Every root joins the scene before any behaviour is started, so behaviours of the first root
    // can already find objects of the last. The returned pointers are not owning; the scene holds
    // the objects.
    for (auto& r : roots) {
        r->_parent = nullptr;
        SceneObject& o = runtime.scene().Adopt(std::move(r), nullptr);
        out.push_back(&o);
        o.VisitHierarchy([&](SceneObject& x) {
            for (auto& c : x._components)
                if (auto* b = dynamic_cast<Behaviour*>(c.get()))
                    behaviours.push_back(b);
        });
    }
    RuntimeLifecycle::CreateBehaviours(runtime, behaviours);
    return out;
}

std::unique_ptr<SceneObject> SceneLoader::BuildOne(Runtime& runtime, const Json& tree,
                                                   const std::string& displayName,
                                                   const std::vector<std::shared_ptr<Asset>>* liveAssets) {
    Runtime::ActiveScope active(runtime);
    Build build;
    build.runtime = &runtime;
    build.ctx.file = displayName;
    build.ctx.assets = &runtime.assets();
    // Templates pass null and so may not refer to anything outside their own tree; a copy of a
    // live object passes its asset list, which also lifts that restriction.
    build.ctx.allowExternal = liveAssets != nullptr;
    build.ctx.liveAssets = liveAssets;
    auto root = BuildTree(runtime, tree, build, nullptr);
    FinishBuild(build);
    return root;
}

namespace {
// Where a copy without a runtime named goes: its parent's runtime, else the one running on this thread.
Runtime& TargetRuntime(SceneObject* parent) {
    return parent ? parent->scene().runtime()
                  : Runtime::Get("Instantiate without a parent (pass the runtime: "
                                 "SceneLoader::Instantiate(runtime, ...))");
}
} // namespace

SceneObject& SceneLoader::Instantiate(const Template& original, SceneObject* parent) {
    return Instantiate(TargetRuntime(parent), original, parent);
}

SceneObject& SceneLoader::Instantiate(const Template& original, const Vector3& position,
                                      const Quaternion& rotation, SceneObject* parent) {
    return Instantiate(TargetRuntime(parent), original, position, rotation, parent);
}

SceneObject& SceneLoader::Instantiate(Runtime& runtime, const Template& original, SceneObject* parent) {
    ENGINE_ASSERT(!parent || &parent->scene().runtime() == &runtime, "the parent belongs to another runtime");
    return Commit(runtime, BuildOne(runtime, original.root(), original.displayName(), nullptr), parent);
}

SceneObject& SceneLoader::Instantiate(Runtime& runtime, const Template& original, const Vector3& position,
                                      const Quaternion& rotation, SceneObject* parent) {
    ENGINE_ASSERT(!parent || &parent->scene().runtime() == &runtime, "the parent belongs to another runtime");
    // Built in full before the parent is involved, so a failing template leaves the parent
    // unchanged.
    auto root = BuildOne(runtime, original.root(), original.displayName(), nullptr);
    // The pose is world space; set it under the future parent before any OnCreate sees it.
    root->_parent = parent;
    // Replaces the position stored in the template. For a parent at (10, 0, 0) without rotation or
    // scale, a requested (12, 0, 0) means a local (2, 0, 0), which can be worked out only with
    // _parent already set.
    root->transform().SetPosition(position);
    root->transform().SetRotation(rotation);
    return Commit(runtime, std::move(root), parent);
}

// Copies through JSON: Serialize takes a snapshot, BuildOne rebuilds it. The snapshot is complete
// before the copy joins the scene, so a parent inside the original does not make the copy contain
// itself. With no parent the copy becomes a root, even if the original is a child.
SceneObject& SceneLoader::Instantiate(SceneObject& original, SceneObject* parent) {
    Runtime& runtime = original.scene().runtime();
    ENGINE_ASSERT(!parent || &parent->scene().runtime() == &runtime, "the parent belongs to another runtime");
    // Both `saved` and `tree` must outlive BuildOne, which works with pointers into them.
    SaveContext saved;
    Json tree = Serialize(original, saved);
    // Copies may keep references to live objects outside the tree and share run-time assets.
    return Commit(runtime, BuildOne(runtime, tree, "copy of '" + original.Path() + "'", &saved.liveAssets),
                  parent);
}

void SceneLoader::Validate(Runtime& runtime, const Template& original) {
    // The built tree is dropped at once; the result is whether this throws.
    BuildOne(runtime, original.root(), original.displayName(), nullptr);
}

Json SceneLoader::Serialize(const SceneObject& root) {
    SaveContext ctx;
    return Serialize(root, ctx);
}

// Numbers the whole tree first and writes it second, so a field can refer to an object that is
// written later. Pass a fresh context: numbering restarts at 1 on each call, and ids left from
// another tree would clash with the new ones.
Json SceneLoader::Serialize(const SceneObject& root, SaveContext& ctx) {
    int64_t next = 1;
    const_cast<SceneObject&>(root).VisitHierarchy([&](SceneObject& o) {
        // A root with one component and a child with one component get 1, 2, 3 and 4. Transforms
        // get no number, as they are written under "transform" and not as component entries.
        ctx.ids[&o] = next++;
        for (auto& c : o._components)
            if (c.get() != &o.transform())
                ctx.ids[c.get()] = next++;
    });
    return SerializeObject(root, ctx);
}

// Writes the keys that BuildTree accepts, so the result can be built again. Every object and
// listed component must already be in ctx.ids, which Serialize sees to; at() throws otherwise.
Json SceneLoader::SerializeObject(const SceneObject& o, SaveContext& ctx) {
    Json j;
    j["id"] = ctx.ids.at(&o);
    j["name"] = o.name();
    j["tag"] = o.tag();
    j["layer"] = o.layer();
    j["active"] = o.activeSelf();
    const Transform& t = o.transform();
    j["transform"] = Json{{"position", FieldCodec<Vector3>::Write(t.localPosition(), ctx)},
                          {"rotation", FieldCodec<Quaternion>::Write(t.localRotation(), ctx)},
                          {"scale", FieldCodec<Vector3>::Write(t.localScale(), ctx)}};
    Json components = Json::array();
    for (auto& c : o._components) {
        if (c.get() == &t)
            continue;
        const TypeInfo* type = c->GetTypeInfo();
        ENGINE_ASSERT(type != nullptr, "copying a component whose type is not registered");
        Json cj{{"type", type->name}, {"id", ctx.ids.at(c.get())}};
        // Written just for behaviours, because ReadComponents refuses the key on anything else.
        if (auto* b = dynamic_cast<const Behaviour*>(c.get()))
            cj["enabled"] = b->enabled();
        Json fields = Json::object();
        // Every registered field is written, including those still at their default, so the copy
        // does not depend on defaults.
        for (auto& f : type->fields)
            fields[f.name] = f.write(type->fromComponent(c.get()), ctx);
        cj["fields"] = std::move(fields);
        components.push_back(std::move(cj));
    }
    j["components"] = std::move(components);
    Json children = Json::array();
    for (auto& child : o._children)
        children.push_back(SerializeObject(*child, ctx));
    j["children"] = std::move(children);
    return j;
}

SceneObject& Instantiate(const Template& original, SceneObject* parent) {
    return SceneLoader::Instantiate(original, parent);
}
SceneObject& Instantiate(const Template& original, const Vector3& position, const Quaternion& rotation,
                         SceneObject* parent) {
    return SceneLoader::Instantiate(original, position, rotation, parent);
}
// Takes the runtime from the original, so unlike the template forms it needs no runtime active on
// the thread when there is no parent.
SceneObject& Instantiate(SceneObject& original, SceneObject* parent) {
    return SceneLoader::Instantiate(original, parent);
}

} // namespace Engine
