#pragma once

#include "engine/core/files/Asset.h"
#include "engine/core/files/Template.h"
#include "engine/core/reflection/TypeInfo.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeindex>
#include <vector>

namespace Engine {

class Runtime;

// Loads assets from the assets folder by relative path and keeps one instance per path.
// Paths must stay inside the folder: absolute paths and ".." that leave it are refused.
class AssetDatabase {
public:
    // `runtime` checks the templates it loads by building them in its scene; a database without one loads
    // no templates.
    explicit AssetDatabase(std::filesystem::path root = DefaultRoot(), Runtime* runtime = nullptr);

    // $LUMORA_ASSETS when set, else the source tree's assets folder, else ./assets.
    static std::filesystem::path DefaultRoot();
    const std::filesystem::path& root() const { return _root; }
    void SetRoot(std::filesystem::path root);

    // The file for an asset path; throws LoadError when the path would leave the assets folder.
    std::filesystem::path Resolve(std::string_view path) const;

    template <class T> std::shared_ptr<T> Load(std::string_view path) {
        return std::static_pointer_cast<T>(Load(path, typeid(T)));
    }
    // A typed asset file {"type": "<name>", "fields": {...}}, or a template for Template. Throws LoadError.
    std::shared_ptr<Asset> Load(std::string_view path, std::type_index expected);
    std::shared_ptr<Template> LoadTemplate(std::string_view path);

    // Called after each asset is read and before anything uses it (e.g. a command-line override of
    // connection settings). Main thread.
    using LoadHook = std::function<void(Asset& asset, const TypeInfo& type)>;
    void AddLoadHook(LoadHook hook) { _hooks.push_back(std::move(hook)); }

    // Forgets every cached asset (the next Load reads the file again).
    void Clear() { _cache.clear(); }

    // Scenes, templates, assets, settings and scenarios are at most this large (the largest shipped is a few
    // kilobytes); a larger file, or anything but a regular file, is refused before it is read.
    static constexpr std::size_t MaxFileBytes = 16u << 20;

    // Reads and parses a JSON file; errors name the file and the line and column.
    static nlohmann::json ReadJsonFile(const std::filesystem::path& file, const std::string& displayName);

private:
    // Marks a file as being loaded for the guard's lifetime; refuses (LoadError naming the chain of files) a
    // file that is already being loaded further up, which a template that names itself, or names one that
    // names it, would otherwise recurse into until the stack overflows.
    class LoadingGuard {
    public:
        LoadingGuard(AssetDatabase& assets, const std::string& display);
        ~LoadingGuard();
        LoadingGuard(const LoadingGuard&) = delete;
        LoadingGuard& operator=(const LoadingGuard&) = delete;

    private:
        AssetDatabase& _assets;
    };

    std::filesystem::path _root;
    Runtime* _runtime;
    std::map<std::string, std::shared_ptr<Asset>> _cache;
    std::vector<LoadHook> _hooks;
    std::vector<std::string> _loading; // display paths of the files being loaded, outermost first
};

} // namespace Engine
