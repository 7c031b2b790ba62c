#pragma once

#include <string>

namespace Engine {

// Base of everything loaded from a file under assets/ and shared by path: settings, templates, materials,
// meshes. The asset database owns one instance per path; fields refer to it by path.
class Asset {
public:
    virtual ~Asset() = default;
    // The path relative to the assets folder, as written in scene files ("settings/nubix.json").
    const std::string& path() const { return _path; }

private:
    friend class AssetDatabase;
    std::string _path;
};

// A typed settings asset: a file {"type": "<registered name>", "fields": {...}}; absent fields keep the
// defaults that the type's constructor sets.
class SettingsAsset : public Asset {};

} // namespace Engine
