// A scene file run as the game runs it: loaded into a runtime with the physics world installed, stepped for a
// second of game time (frames of 1/30 s, so the fixed steps, contacts, triggers and their callbacks all run),
// then closed.
#include "GameWorld.h"

#include "engine/core/support/Errors.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/physics/PhysicsWorld.h"

#include <exception>

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Fuzz::SetUpGame();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text = Fuzz::AsText(data, size);
    const auto file = Fuzz::Scratch() / "physics_scene.json";
    Fuzz::WriteFile(file, text);

    auto runtime = Fuzz::MakeRuntime();
    Engine::PhysicsWorld::Install(*runtime);
    try {
        Engine::SceneLoader::LoadScene(*runtime, file);
    } catch (const Engine::LoadError&) {
        return 0; // a bad file, refused as documented
    }
    try {
        runtime->RunFrames(30, 1.0 / 30);
        runtime->CloseScene();
    } catch (const std::exception& e) {
        Fuzz::Unexpected("physics_scene", e);
    }
    return 0;
}
