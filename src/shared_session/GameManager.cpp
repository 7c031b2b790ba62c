/*
 * Holds one manager per runtime in the shared SessionState and raises the reset hook kept there.
 * The hook belongs to that state, so listeners can subscribe without a manager instance.
 */
#include "shared_session/GameManager.h"

#include "engine/core/objects/Scene.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/runtime/Runtime.h"
#include "shared_session/SessionState.h"

void GameManager::Describe(Engine::TypeBuilder<GameManager>& t) {
    t.Name("GameManager");
    t.Method("Reset", &GameManager::Reset);
}

Engine::EventHook<>& GameManager::OnReset(Engine::Runtime& runtime) {
    return SessionState::Of(runtime).onReset;
}

void GameManager::OnCreate() {
    SessionState& state = SessionState::Of(runtime());
    // The slot is left untouched here, so the first manager stays registered.
    if (state.gameManager && state.gameManager.Get() != this) {
        Engine::Destroy(*this);
        return;
    }
    state.gameManager = Engine::Ref<GameManager>(this);
}

void GameManager::Reset() {
    Engine::EventHook<>& hook = OnReset(runtime());
    if (hook.ListenerCount() > 0 || !hook.Bindings().empty())
        hook.Invoke();
}
