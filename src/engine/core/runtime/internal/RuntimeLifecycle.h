#pragma once

#include "engine/core/runtime/Runtime.h"

#include <vector>

namespace Engine {

class Behaviour;
class Component;
class SceneObject;

// What the object model tells its runtime: behaviours that joined the live scene, destroy requests,
// activation and enabled changes, failures to log. Only the core's own objects, loader and routines call
// these, on the runtime's thread; the runtime keeps its frame's lists consistent with them.
struct RuntimeLifecycle {
    // OnCreate, then OnEnable where active, for behaviours that just joined the live scene, by execution
    // order then creation order.
    static void CreateBehaviours(Runtime& runtime, const std::vector<Behaviour*>& behaviours) {
        runtime.CreateBehaviours(behaviours);
    }
    static void RequestDestroy(Runtime& runtime, SceneObject& object) { runtime.RequestDestroy(object); }
    static void RequestDestroy(Runtime& runtime, Component& component) { runtime.RequestDestroy(component); }
    static void OnActiveChanged(Runtime& runtime, SceneObject& object, bool nowActive) {
        runtime.OnActiveChanged(object, nowActive);
    }
    static void OnEnabledChanged(Runtime& runtime, Behaviour& behaviour) {
        runtime.OnEnabledChanged(behaviour);
    }
    // Logs what a lifecycle step, routine or by-name call threw, naming the object's path and the type.
    static void LogFailure(Runtime& runtime, Behaviour& behaviour, const char* step, const char* what) {
        runtime.LogFailure(behaviour, step, what);
    }
    static void ForgetBehaviour(Runtime& runtime, Behaviour& behaviour) {
        runtime.ForgetBehaviour(behaviour);
    }
};

} // namespace Engine
