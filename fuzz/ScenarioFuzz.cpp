// A scenario file: loaded, then run against the shipped pockets scene for four seconds of game time, so that
// its steps call methods, set fields and quit on real objects.
#include "GameWorld.h"

#include "engine/core/support/Errors.h"
#include "engine/core/runtime/Scenario.h"
#include "engine/core/files/SceneLoader.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = Fuzz::AsText(data, size);
    const auto file = Fuzz::Scratch() / "scenario.json";
    Fuzz::WriteFile(file, text);

    std::unique_ptr<Engine::Scenario> scenario;
    try {
        scenario = std::make_unique<Engine::Scenario>(Engine::Scenario::Load(file));
    } catch (const Engine::LoadError&) {
        return 0;
    }
    try {
        auto runtime = Fuzz::MakeRuntime();
        runtime->AddService(std::move(scenario));
        Engine::SceneLoader::LoadScene(*runtime, LUMORA_FUZZ_ASSETS_DIR "/scenes/pockets.json");
        for (int frame = 0; frame < 20 && !runtime->QuitRequested(); ++frame)
            runtime->Step(0.2);
        runtime->CloseScene();
    } catch (const std::exception& e) {
        Fuzz::Unexpected("scenario", e);
    }
    return 0;
}
