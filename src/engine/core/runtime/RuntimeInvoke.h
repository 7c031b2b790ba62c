#pragma once

// Runtime::Invoke reads and sets the behaviour's broken flag, so it needs the complete Behaviour, which
// Runtime.h only names. Included by the .cpp files that run lifecycle steps (the runtime, the physics world).
#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"

#include <exception>

namespace Engine {

template <class F> bool Runtime::Invoke(Behaviour& behaviour, const char* step, F&& call) {
    if (behaviour._broken)
        return false;
    try {
        call();
        return true;
    } catch (const std::exception& e) {
        behaviour._broken = true;
        LogFailure(behaviour, step, e.what());
    } catch (...) {
        behaviour._broken = true;
        LogFailure(behaviour, step, "unknown exception");
    }
    return false;
}

} // namespace Engine
