#pragma once

#include <string>

namespace Engine {
class Runtime;
}

namespace Lumora {

// `lumora --room FILE`: gives the loaded scene's SceneManager the room file in place of the one the scene
// names. Throws LoadError for a bad file, or when the scene has no SceneManager to take it.
void ApplyRoomOption(Engine::Runtime& runtime, const std::string& file);

} // namespace Lumora
