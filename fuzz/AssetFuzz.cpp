// A typed asset file. The first byte picks the type it is loaded as (every registered asset type), the rest
// is the file; it is loaded, loaded again from the cache, and loaded as the next type, which must refuse it.
#include "GameWorld.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {
// Filled and sorted once at start-up, then only read: each input's first byte indexes this list to
// pick the type to load and the next one, which must be refused. Every input overwrites the same
// file and gets a new database, so the three loads share one database and one path.
std::vector<const Engine::TypeInfo*> g_assetTypes;
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    Fuzz::MakeAssetRoot();
    for (const Engine::TypeInfo* type : Engine::TypeRegistry::All())
        if (type->createAsset)
            g_assetTypes.push_back(type);
    // Name order keeps the byte-to-type mapping independent of registration order, so a kept input
    // replays against the same type while the set of types is unchanged.
    std::sort(g_assetTypes.begin(), g_assetTypes.end(),
              [](const Engine::TypeInfo* a, const Engine::TypeInfo* b) { return a->name < b->name; });
    // With one type both indexes would be equal, and with none the modulo would divide by zero.
    if (g_assetTypes.size() < 2) {
        std::fprintf(stderr, "asset: expected at least two asset types, found %zu\n", g_assetTypes.size());
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const Engine::TypeInfo& type = *g_assetTypes[data[0] % g_assetTypes.size()];
    // The sum is unsigned int, so byte 255 gives 256 rather than wrapping to 0. With 3 types, byte
    // 5 picks index 2 and this picks 6 % 3 = 0.
    const Engine::TypeInfo& other = *g_assetTypes[(data[0] + 1u) % g_assetTypes.size()];
    const std::string_view text = Fuzz::AsText(data + 1, size - 1);
    Fuzz::WriteFile(Fuzz::AssetRoot() / "fuzz" / "input.json", text);

    Engine::AssetDatabase assets(Fuzz::AssetRoot());
    std::shared_ptr<Engine::Asset> asset;
    try {
        asset = assets.Load("fuzz/input.json", type.type);
    } catch (const Engine::LoadError&) {
        // A rejected file is a normal outcome, and leaves no asset for the cache checks below.
        return 0;
    } catch (const std::exception& e) {
        Fuzz::Unexpected("asset", e);
    }
    try {
        // Compares shared pointers, so an equal copy would still fail.
        if (assets.Load("fuzz/input.json", type.type) != asset) {
            std::fprintf(stderr, "asset: a second load of the same path gave another instance\n");
            std::abort();
        }
    } catch (const std::exception& e) {
        Fuzz::Unexpected("asset", e);
    }
    bool refused = false;
    try {
        (void)assets.Load("fuzz/input.json", other.type);
    } catch (const Engine::LoadError&) {
        refused = true;
    } catch (const std::exception& e) {
        Fuzz::Unexpected("asset", e);
    }
    if (!refused) {
        std::fprintf(stderr, "asset: a cached %s was handed out as a %s\n", type.name.c_str(),
                     other.name.c_str());
        std::abort();
    }
    return 0;
}
