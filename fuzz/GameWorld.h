#pragma once

// The game's types and a runtime to load them into, set up so that nothing reaches a broker or the user's
// files: every manager gets an offline link, and the preference store lives in the scratch folder.

#include "FuzzSupport.h"
#include "GameTypes.h"

#include "device_link/MQTTHandler.h"
#include "device_link/NubixManager.h"
#include "engine/core/files/AssetDatabase.h"
#include "engine/core/runtime/Clock.h"
#include "engine/core/files/Preferences.h"
#include "engine/core/runtime/Runtime.h"

#include <memory>

namespace Fuzz {

inline void SetUpGame() {
    QuietLog();
    Lumora::RegisterGameTypes();
    Nubix::NubixManager::SetLinkFactory(
        [](const Nubix::Settings&) { return Nubix::MQTTHandler::CreateOffline(); });
    static Engine::Preferences preferences(Scratch() / "preferences.json");
    Engine::Preferences::SetCurrent(&preferences);
}

// A runtime on a manual clock: frames advance game time by exactly what the target asks.
inline std::unique_ptr<Engine::Runtime> MakeRuntime() {
    auto runtime = std::make_unique<Engine::Runtime>(std::make_unique<Engine::ManualClock>());
    runtime->assets().SetRoot(LUMORA_FUZZ_ASSETS_DIR);
    return runtime;
}

} // namespace Fuzz
