/*
 * Turns a path relative to the assets folder into one shared, checked object. A load looks in the
 * cache, resolves the path to a file, takes a LoadingGuard, parses the JSON, builds and checks the
 * object, and caches it last, so a load that throws is not cached. Templates go through
 * LoadTemplate and are checked by SceneLoader; other types are filled field by field from their
 * TypeRegistry entry and then passed to the load hooks. Loads can nest when one file refers to
 * another, and the _loading stack shared by the guards stops such a chain from closing into a
 * circle.
 */
#include "engine/core/files/AssetDatabase.h"

#include "engine/core/support/Errors.h"
#include "engine/base/FileReader.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>

namespace Engine {

namespace fs = std::filesystem;

AssetDatabase::AssetDatabase(fs::path root, Runtime* runtime) : _root(std::move(root)), _runtime(runtime) {}

fs::path AssetDatabase::DefaultRoot() {
    // A variable that is set but empty counts as unset.
    if (const char* env = std::getenv("LUMORA_ASSETS"); env && *env)
        return env;
#ifdef LUMORA_DEFAULT_ASSETS_DIR
    if (fs::is_directory(LUMORA_DEFAULT_ASSETS_DIR))
        return LUMORA_DEFAULT_ASSETS_DIR;
#endif
    return "assets";
}

void AssetDatabase::SetRoot(fs::path root) {
    _root = std::move(root);
    // Entries are keyed by relative path, so those of the old root would otherwise answer for
    // files of the new one. Whoever holds a shared_ptr keeps the old instance.
    _cache.clear();
}

fs::path AssetDatabase::Resolve(std::string_view path) const {
    fs::path relative(path);
    if (path.empty())
        throw LoadError("An asset path is empty; give a path under assets/, e.g. \"settings/nubix.json\"");
    if (relative.is_absolute())
        throw LoadError(
            fmt::format("Asset path '{0}' is absolute; give a path relative to the assets folder", path));
    // Works on the text of the path alone, so the file need not exist: "settings/../a.json" folds
    // to "a.json" and passes, while "settings/../../a.json" folds to "../a.json" and is refused.
    fs::path normal = relative.lexically_normal();
    if (!normal.empty() && *normal.begin() == "..")
        throw LoadError(
            fmt::format("Asset path '{0}' leaves the assets folder; give a path inside it", path));
    return _root / normal;
}

nlohmann::json AssetDatabase::ReadJsonFile(const fs::path& file, const std::string& displayName) {
    auto read = FileReader::ReadJson(file, MaxFileBytes);
    if (read.status == FileReader::Status::CannotOpen)
        throw LoadError(fmt::format("{0}: cannot open the file (does it exist?)", displayName));
    if (read.atPlace())
        throw LoadError(fmt::format("{0}: {1}: {2}", displayName, read.pointer, read.error));
    if (!read)
        throw LoadError(fmt::format("{0}: the file {1}", displayName, read.error));
    const std::string& text = read.contents;
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // Turn the byte offset into line and column.
        size_t offset = std::min<size_t>(e.byte, text.size());
        size_t line = 1, column = 1;
        for (size_t i = 0; i + 1 < offset; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else {
                ++column;
            }
        }
        std::string what = e.what();
        // Drops the library's bracketed exception id in front of the readable part.
        if (auto pos = what.find("parse error"); pos != std::string::npos)
            what = what.substr(pos);
        throw LoadError(fmt::format("{0}:{1}:{2}: invalid JSON: {3}", displayName, line, column, what));
    } catch (const nlohmann::json::exception& e) {
        // e.g. a number too large for any number type
        throw LoadError(fmt::format("{0}: invalid JSON: {1}", displayName, e.what()));
    }
}

AssetDatabase::LoadingGuard::LoadingGuard(AssetDatabase& assets, const std::string& display)
    : _assets(assets) {
    auto& loading = _assets._loading;
    if (auto it = std::find(loading.begin(), loading.end(), display); it != loading.end()) {
        // Loading it again would never end: its fields name files that lead back to it.
        std::string chain;
        // The chain starts at the earlier load of the same file, not at the outermost one: with A,
        // B and C loading, asking for B again reports "B -> C -> B".
        for (; it != loading.end(); ++it)
            chain += *it + " -> ";
        chain += display;
        throw LoadError(fmt::format("{0}: the files refer to each other in a cycle, {1}; a template cannot "
                                    "contain itself, so remove one of these references",
                                    display, chain));
    }
    // Pushed only after the check: a constructor that throws gets no destructor call, so a refused
    // file must not leave an entry behind.
    loading.push_back(display);
}

AssetDatabase::LoadingGuard::~LoadingGuard() {
    // Guards are locals of nested loads and end in reverse order, so the last entry is this
    // guard's own.
    _assets._loading.pop_back();
}

std::shared_ptr<Template> AssetDatabase::LoadTemplate(std::string_view path) {
    std::string key(path);
    if (auto it = _cache.find(key); it != _cache.end()) {
        auto t = std::dynamic_pointer_cast<Template>(it->second);
        if (!t)
            throw LoadError(fmt::format("{0}: is a settings asset, not a template", key));
        return t;
    }
    fs::path file = Resolve(path);
    // Normalised, unlike the cache key, so the guard recognises a file even when two references
    // spell its path differently.
    std::string display = "assets/" + fs::path(path).lexically_normal().generic_string();
    LoadingGuard loading(*this, display);
    nlohmann::json root = ReadJsonFile(file, display);
    if (!root.is_object())
        throw LoadError(fmt::format("{0}: /: expected an object (the template's root object)", display));
    ENGINE_ASSERT(_runtime != nullptr,
                  "templates load through a runtime's asset database (runtime.assets())");
    auto t = std::make_shared<Template>(std::move(root), display);
    t->_path = key;
    // Runs while the guard is still held, so templates reached from this one are checked against
    // the chain, and before caching, so a template that fails is read again next time.
    SceneLoader::Validate(*_runtime, *t);
    _cache[key] = t;
    return t;
}

std::shared_ptr<Asset> AssetDatabase::Load(std::string_view path, std::type_index expected) {
    if (expected == std::type_index(typeid(Template)))
        return LoadTemplate(path);
    std::string key(path);
    const TypeInfo* expectedInfo = TypeRegistry::Find(expected);
    ENGINE_ASSERT(expectedInfo != nullptr, "loading an asset of a type that is not registered");
    if (auto it = _cache.find(key); it != _cache.end()) {
        const TypeInfo* actual = TypeRegistry::Find(typeid(*it->second));
        // The type must match exactly; a derived type is refused too. The typed Load casts the
        // result without a check and relies on this.
        if (actual != expectedInfo)
            throw LoadError(fmt::format("assets/{0}: is a {1}, expected a {2}", key,
                                        actual ? actual->name : "template", expectedInfo->name));
        return it->second;
    }
    fs::path file = Resolve(path);
    std::string display = "assets/" + fs::path(path).lexically_normal().generic_string();
    LoadingGuard loading(*this, display);
    nlohmann::json root = ReadJsonFile(file, display);
    LoadContext ctx;
    ctx.file = display;
    ctx.assets = this;
    if (!root.is_object())
        ctx.Fail("/", "expected an object {\"type\": \"...\", \"fields\": {...}}");
    // Refusing other keys reports a misspelt "fields" instead of silently loading defaults.
    for (auto it = root.begin(); it != root.end(); ++it)
        if (it.key() != "type" && it.key() != "fields")
            ctx.Fail("/" + it.key(), "unknown key (keys: type, fields)");
    if (!root.contains("type") || !root["type"].is_string())
        ctx.Fail("/type", "expected the asset's type name, e.g. \"" + expectedInfo->name + "\"");
    std::string typeName = root["type"].get<std::string>();
    if (typeName != expectedInfo->name)
        ctx.Fail("/type", fmt::format("is '{0}', expected '{1}'", typeName, expectedInfo->name));
    ENGINE_ASSERT(static_cast<bool>(expectedInfo->createAsset), "asset type cannot be created");
    std::shared_ptr<Asset> asset = expectedInfo->createAsset();
    if (root.contains("fields")) {
        const auto& fields = root["fields"];
        if (!fields.is_object())
            ctx.Fail("/fields", "expected an object of field values");
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const FieldInfo* f = expectedInfo->FindField(it.key());
            if (!f)
                ctx.Fail("/fields/" + it.key(), "unknown field of " + expectedInfo->name +
                                                    " (fields: " + expectedInfo->FieldNames() + ")");
            f->read(expectedInfo->fromAsset(asset.get()), it.value(), ctx, "/fields/" + it.key());
        }
    }
    // Runs after the last field is set, so it can judge values together, and also when the file
    // has no "fields".
    if (expectedInfo->check)
        expectedInfo->check(expectedInfo->fromAsset(asset.get()), ctx, "/fields");
    asset->_path = key;
    // Hooks see the path and the checked values, and what they change is not checked again here.
    // They run once per read, not on a cache hit. A hook must not add another hook, since growing
    // the vector would invalidate this loop.
    for (auto& hook : _hooks)
        hook(*asset, *expectedInfo);
    _cache[key] = asset;
    return asset;
}

// Template has no .cpp of its own: the asset database makes templates and already compiles the JSON library.
Template::Template(nlohmann::json root, std::string displayName)
    : _root(std::make_shared<const nlohmann::json>(std::move(root))), _displayName(std::move(displayName)) {}

// A default-constructed template holds no document; the static null value gives the returned
// reference something lasting to point to.
const nlohmann::json& Template::root() const {
    static const nlohmann::json none;
    return _root ? *_root : none;
}

std::string Template::name() const {
    return root().value("name", std::string("Object"));
}

} // namespace Engine
