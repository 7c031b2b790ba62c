/*
 * Finds the state among the runtime's services and adds it on the first request, so later calls
 * share one object.
 */
#include "shared_session/SessionState.h"

#include "engine/core/runtime/Runtime.h"
#include "shared_session/GameManager.h"
#include "shared_session/SceneBuilder.h"

#include <memory>

SessionState& SessionState::Of(Engine::Runtime& runtime) {
    if (auto* state = runtime.FindService<SessionState>())
        return *state;
    return runtime.AddService(std::make_unique<SessionState>());
}
