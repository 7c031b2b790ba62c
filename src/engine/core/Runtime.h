#pragma once

#include "engine/core/Clock.h"
#include "engine/core/RoutineScheduler.h"
#include "engine/core/Scene.h"
#include "engine/core/Time.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Engine {

class AssetDatabase;
class Behaviour;
class PhysicsBackend;

// Owns the scene, the clock, the routines and the assets, and runs frames. One runtime is current per
// process (the last one constructed and not yet destroyed); behaviours reach it through Runtime::Get().
//
// Frame order: pending OnStart calls -> fixed physics steps (accumulated game time; per step: OnPhysicsStep,
// simulate, trigger/collision callbacks) -> OnUpdate -> due routines resume -> end-of-frame destroys ->
// present. Objects created during a frame join the update list at the start of the next one.
class Runtime {
public:
    enum class Mode { Play, Edit };

    // A steady real-time clock by default; tests pass a ManualClock.
    explicit Runtime(std::unique_ptr<Clock> clock = nullptr, Mode mode = Mode::Play);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    static Runtime* Current();
    static Runtime& Get();

    Scene& scene() { return *_scene; }
    TimeState& time() { return _time; }
    const TimeState& time() const { return _time; }
    RoutineScheduler& routines() { return *_routines; }
    AssetDatabase& assets() { return *_assets; }
    Clock& clock() { return *_clock; }
    bool IsPlaying() const { return _mode == Mode::Play; }

    // One frame; its delta is the real time since the previous frame (clamped, scaled).
    void Step();
    // Manual clock only: advance real time by `seconds`, then run one frame.
    void Step(double seconds);
    void RunFrames(int frames, double secondsPerFrame);
    // Frames of `secondsPerFrame` until `seconds` of real time have passed.
    void RunFor(double seconds, double secondsPerFrame);

    void SetPhysicsBackend(PhysicsBackend* physics) { _physics = physics; }
    void SetPresenter(std::function<void()> present) { _present = std::move(present); }

    void RequestQuit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }

    // Destroys every object (OnDisable, OnDestroy in order). Called by the destructor; safe to call twice.
    void CloseScene();

    // --- used by the core itself -------------------------------------------------------------------------
    // OnCreate, then OnEnable where active, for behaviours that just joined the live scene, by execution
    // order then creation order.
    void CreateBehaviours(const std::vector<Behaviour*>& behaviours);
    void RequestDestroy(SceneObject& object);
    void RequestDestroy(Component& component);
    void OnActiveChanged(SceneObject& object, bool nowActive);
    void OnEnabledChanged(Behaviour& behaviour);
    // Runs one lifecycle step, catching and logging what it throws; the behaviour then stays unusable.
    template <class F> bool Invoke(Behaviour& behaviour, const char* step, F&& call);
    void LogFailure(Behaviour& behaviour, const char* step, const char* what);
    void ForgetBehaviour(Behaviour& behaviour);

private:
    void StartPending();
    // Whether a behaviour gets OnPhysicsStep and OnUpdate; inline, as both passes ask it of every behaviour.
    static bool Steps(const Behaviour& behaviour);
    void PhysicsSteps();
    void UpdateAll();
    void ProcessDestroys();
    void MergeNew();
    void DestroyObjectNow(SceneObject& object);
    void DestroyComponentNow(Component& component);
    void TearDown(SceneObject& object);
    void TearDown(Component& component);

    Mode _mode;
    std::unique_ptr<Clock> _clock;
    TimeState _time;
    double _lastReal = 0;
    double _accumulator = 0;
    double _frameScaledDelta = 0;
    std::unique_ptr<RoutineScheduler> _routines;
    std::unique_ptr<AssetDatabase> _assets;
    std::unique_ptr<Scene> _scene;
    std::vector<Behaviour*> _behaviours; // update order; null where removed
    std::vector<Behaviour*> _new;        // joined this frame
    // Subsets of _behaviours, in the same order: types with an OnPhysicsStep, and those with no OnStart yet.
    std::vector<Behaviour*> _physicsBehaviours;
    std::vector<Behaviour*> _unstarted;
    bool _holes = false; // null entries to compact, in _behaviours and in the two subsets
    bool _physicsHoles = false;
    bool _unstartedHoles = false;
    std::vector<Ref<SceneObject>> _destroyObjects;
    std::vector<Ref<Component>> _destroyComponents;
    uint64_t _sequence = 0;
    bool _inFrame = false;
    bool _quitRequested = false;
    bool _closed = false;
    PhysicsBackend* _physics = nullptr;
    std::function<void()> _present;
    Runtime* _previous = nullptr;
};

// Whether the scene runs (true) or is only being edited (false).
class Application {
public:
    static bool IsPlaying();
    static void Quit();
};

} // namespace Engine

#include "engine/core/Behaviour.h"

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
