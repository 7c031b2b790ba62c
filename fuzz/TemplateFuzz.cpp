// A template file: loaded (and so checked) through the asset database, copied twice, run, serialised.
#include "GameWorld.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/support/Errors.h"
#include "engine/core/files/SceneLoader.h"

#include <nlohmann/json.hpp>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    Fuzz::MakeAssetRoot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = Fuzz::AsText(data, size);
    if (Fuzz::TooDeep(text))
        return 0;
    // One file under the asset root is overwritten for each input; its path below the root must
    // stay the same as the name given to LoadTemplate.
    Fuzz::WriteFile(Fuzz::AssetRoot() / "fuzz" / "input.json", text);

    auto runtime = Fuzz::MakeRuntime();
    runtime->assets().SetRoot(Fuzz::AssetRoot());
    std::shared_ptr<Engine::Template> original;
    try {
        original = runtime->assets().LoadTemplate("fuzz/input.json");
    } catch (const Engine::LoadError&) {
        return 0;
    }
    try {
        Engine::SceneObject& first = Engine::SceneLoader::Instantiate(*runtime, *original);
        // The second copy is placed at (1, 0, 2) under the first, so copying into an existing
        // object is covered as well as making a root.
        Engine::SceneLoader::Instantiate(*runtime, *original, Engine::Vector3(1, 0, 2),
                                         Engine::Quaternion::identity(), &first);
        runtime->RunFrames(3, 1.0 / 30);
        // The roots are read from the scene again rather than through first, which a behaviour may
        // have destroyed during the frames.
        for (Engine::SceneObject* root : runtime->scene().roots())
            (void)Engine::SceneLoader::Serialize(*root);
        runtime->CloseScene();
    } catch (const std::exception& e) {
        Fuzz::Unexpected("template", e);
    }
    return 0;
}
