#pragma once

#include "engine/core/objects/Behaviour.h"
#include "engine/core/reflection/TypeBuilder.h"

// The reset button: its press asks the GameManager for a reset, which rebuilds the shared table on the
// server (a client asks the server).
class ResetButton : public Engine::Behaviour {
public:
    // Throws Engine::NullValueError "GameManager not found" when no object tagged "GameManager" carries
    // one.
    void Reset();

    static void Describe(Engine::TypeBuilder<ResetButton>& t);
};
