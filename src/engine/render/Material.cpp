/*
 * Keeps a material's float properties in a map keyed by name and reads and writes them as a JSON
 * object. A process-wide table gives property names integer ids; the overloads that take an id
 * turn it back into the name and then use the map, so both forms reach the same value. The table
 * is shared by all materials and guarded by a mutex, while the map of a material has no lock.
 */
#include "engine/render/Material.h"

#include "engine/core/support/Errors.h"
#include "engine/core/reflection/FieldCodec.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include <mutex>
#include <vector>

namespace Engine {

// Named float properties in files: {"_Scale": 1, "_MaxLength": 2.5}.
template <> struct FieldCodec<Material::FloatMap> {
    static std::string Name() { return "Map<string, float>"; }
    static void Read(const Json& v, Material::FloatMap& out, LoadContext& ctx, const std::string& ptr) {
        if (!v.is_object())
            ctx.Fail(ptr, "expected an object of property names and numbers, got " + Detail::JsonTypeName(v));
        // Filled on the side and moved out at the end, so a bad entry leaves `out` as it was.
        Material::FloatMap values;
        for (auto it = v.begin(); it != v.end(); ++it) {
            if (!it.value().is_number())
                ctx.Fail(ptr + "/" + it.key(), "expected a number, got " + Detail::JsonTypeName(it.value()));
            // Narrowing to float would turn a value beyond its range into an infinity.
            if (!(std::fabs(it.value().get<double>()) <= std::numeric_limits<float>::max()))
                ctx.Fail(ptr + "/" + it.key(),
                         "expected a number within the float range, got " + JsonExcerpt::Of(it.value()));
            values[it.key()] = it.value().get<float>();
        }
        out = std::move(values);
    }
    static Json Write(const Material::FloatMap& v, SaveContext&) {
        // Starts as an object because a default Json is null, which Read would refuse for a
        // material with no properties.
        Json out = Json::object();
        for (auto& [key, value] : v)
            out[key] = value;
        return out;
    }
};

namespace {
// The two containers are inverses: names[id] is the name that ids maps to id. Nothing is removed,
// so an id stays valid for the life of the process.
struct PropertyIds {
    std::mutex mutex;
    std::map<std::string, int, std::less<>> ids;
    std::vector<std::string> names;
};
PropertyIds& Ids() {
    // Built on first use, so static initialisers elsewhere can already ask for ids.
    static PropertyIds ids;
    return ids;
}
} // namespace

int Material::PropertyToID(std::string_view property) {
    auto& table = Ids();
    std::lock_guard lock(table.mutex);
    if (auto it = table.ids.find(property); it != table.ids.end())
        return it->second;
    // The next free id is the number of names so far: the first name gets 0, the second 1, and
    // asking for the first again returns 0. Lookup and insertion share one lock, so two threads
    // cannot give one name two ids.
    int id = static_cast<int>(table.names.size());
    table.names.emplace_back(property);
    table.ids.emplace(std::string(property), id);
    return id;
}

// Returns a copy because another thread may add a name once the lock is released, and the growing
// vector would move its strings.
std::string Material::PropertyName(int propertyId) {
    auto& table = Ids();
    std::lock_guard lock(table.mutex);
    ENGINE_ASSERT(propertyId >= 0 && propertyId < static_cast<int>(table.names.size()),
                  "material property id that PropertyToID never gave");
    return table.names[static_cast<size_t>(propertyId)];
}

void Material::SetFloat(std::string_view property, float value) {
    // The map compares string views directly, so changing an existing property builds no string.
    if (auto it = _floats.find(property); it != _floats.end()) {
        it->second = value;
        return;
    }
    _floats.emplace(std::string(property), value);
}

void Material::SetFloat(int propertyId, float value) {
    SetFloat(PropertyName(propertyId), value);
}

float Material::GetFloat(std::string_view property) const {
    auto it = _floats.find(property);
    // A stored 0 looks the same as a missing property; HasProperty tells them apart.
    return it == _floats.end() ? 0.0f : it->second;
}

float Material::GetFloat(int propertyId) const {
    return GetFloat(PropertyName(propertyId));
}

bool Material::HasProperty(std::string_view property) const {
    return _floats.find(property) != _floats.end();
}

bool Material::HasProperty(int propertyId) const {
    return HasProperty(PropertyName(propertyId));
}

std::shared_ptr<Material> Material::Clone() const {
    auto copy = std::make_shared<Material>();
    // Cloning a clone adds the suffix again: "Red (Instance) (Instance)". Fields are copied by
    // hand, so a new one must be added here as well as in Describe.
    copy->name = name + " (Instance)";
    copy->shader = shader;
    copy->color = color;
    copy->_floats = _floats;
    return copy;
}

void Material::Describe(TypeBuilder<Material>& t) {
    t.Name("Engine.Material");
    t.Field("name", &Material::name);
    t.Field("shader", &Material::shader);
    t.Field("color", &Material::color);
    t.Field("floats", &Material::_floats);
}

} // namespace Engine
