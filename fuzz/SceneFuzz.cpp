// A scene file: loaded, run for a few frames, each root serialised and copied, and run again.
#include "GameWorld.h"

#include "engine/core/support/Errors.h"
#include "engine/core/files/SceneLoader.h"

#include <nlohmann/json.hpp>

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = Fuzz::AsText(data, size);
    if (Fuzz::TooDeep(text))
        return 0;
    const auto file = Fuzz::Scratch() / "scene.json";
    Fuzz::WriteFile(file, text);

    auto runtime = Fuzz::MakeRuntime();
    std::vector<Engine::SceneObject*> roots;
    try {
        roots = Engine::SceneLoader::LoadScene(*runtime, file);
    } catch (const Engine::LoadError&) {
        return 0; // a bad file, refused as documented
    }
    try {
        runtime->RunFrames(3, 1.0 / 30);
        // Roots only; a behaviour may have destroyed one during the frames.
        for (Engine::SceneObject* root : runtime->scene().roots()) {
            (void)Engine::SceneLoader::Serialize(*root);
            Engine::SceneLoader::Instantiate(*root);
        }
        runtime->RunFrames(2, 1.0 / 30);
        runtime->CloseScene();
    } catch (const std::exception& e) {
        Fuzz::Unexpected("scene", e);
    }
    return 0;
}
