#pragma once

// Runtime::Invoke needs the complete Behaviour, and Behaviour's header is above the runtime's; only the .cpp
// files that call lifecycle steps (the runtime, the physics world) include this.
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
