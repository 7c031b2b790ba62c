#pragma once

#include "engine/core/objects/EventHook.h"
#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/RuntimeService.h"

#include <cstdint>
#include <set>

class GameManager;
class SceneBuilder;

// What the session's singletons share within one runtime: the first GameManager and SceneBuilder, and
// the reset event. A process may run several peers (tests, benches), each in a runtime of its own, so
// "process-wide" means "runtime-wide" here. Lives as a service that does nothing in its slot.
class SessionState : public Engine::RuntimeService {
public:
    SessionState() : RuntimeService(Slot::Destroys) {}
    void RunSlot(Engine::Runtime&) override {}

    // The runtime's state, made on first use.
    static SessionState& Of(Engine::Runtime& runtime);

    Engine::Ref<GameManager> gameManager;
    Engine::Ref<SceneBuilder> sceneBuilder;
    Engine::EventHook<> onReset;
    // Clients whose refused role registration was logged: one line per peer.
    std::set<uint32_t> roleRefusalsLogged;
};
