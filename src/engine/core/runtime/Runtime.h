#pragma once

#include "engine/core/runtime/Clock.h"
#include "engine/core/runtime/RoutineScheduler.h"
#include "engine/core/runtime/RuntimeService.h"
#include "engine/core/objects/Scene.h"
#include "engine/core/runtime/Time.h"

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Engine {

class AssetDatabase;
class Behaviour;

// Owns one scene, its clock, routines, assets and services, and runs its frames. Any number of runtimes
// may live in one process, each used by one thread at a time; a behaviour reaches its own through
// runtime() (object -> scene -> runtime), a routine through its owner.
//
// Step runs one frame in the order RuntimeService.h gives, with what each slot may rely on.
//
// The static facades (Time, Application, Instantiate without a parent) answer for the runtime active on
// the calling thread: the one whose Step, scene load or Instantiate, or whose lifecycle call (OnCreate and
// OnEnable from AddComponent, OnEnable/OnDisable from SetActive/SetEnabled, a routine's first step,
// OnSettingChanged, the teardown in CloseScene) is running. Outside those no runtime is active and the
// facades assert; code between frames (tests, apps) uses the runtime it holds.
class Runtime {
public:
    enum class Mode { Play, Edit };

    // A steady real-time clock by default; tests pass a ManualClock.
    explicit Runtime(std::unique_ptr<Clock> clock = nullptr, Mode mode = Mode::Play);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime active on this thread (see above), or nullptr.
    static Runtime* Active();
    // The active runtime; asserts, naming `what` was asked for, when there is none.
    static Runtime& Get(const char* what = "the engine runtime");

    // Makes `runtime` the active one on this thread for the scope's length; nests, restoring the previous.
    class ActiveScope {
    public:
        explicit ActiveScope(Runtime& runtime);
        ~ActiveScope();
        ActiveScope(const ActiveScope&) = delete;
        ActiveScope& operator=(const ActiveScope&) = delete;

    private:
        Runtime* _previous;
    };

    // What Run paces and when it stops.
    struct RunOptions {
        double fps = 60;
        // No waiting between frames: the runtime's ManualClock advances 1/fps per frame instead.
        bool fast = false;
        // Paced in real time, but the runtime's ManualClock advances exactly 1/fps per frame, so that a run
        // replays the same frames and physics steps whatever the machine's load (a scripted demo).
        bool steady = false;
        std::optional<long> frames;    // stop after this many frames
        std::optional<double> seconds; // stop once this much game time has passed
        // Set from anywhere (a signal handler, another thread) to stop: the frame under way runs no more
        // physics steps and ends, and the run with it.
        const std::atomic<bool>* stop = nullptr;
    };
    enum class StopReason { Quit, Frames, Seconds, Stopped };
    struct RunResult {
        long frames = 0;
        StopReason reason = StopReason::Quit;
    };

    Scene& scene() { return *_scene; }
    TimeState& time() { return _time; }
    const TimeState& time() const { return _time; }
    RoutineScheduler& routines() { return *_routines; }
    AssetDatabase& assets() { return *_assets; }
    Clock& clock() { return *_clock; }
    bool IsPlaying() const { return _mode == Mode::Play; }

    // One frame; its delta is the real time since the previous frame (clamped, scaled, then bounded by
    // maximumStepsPerFrame fixed deltas).
    void Step();
    // Frames paced in real time at options.fps (late frames are not caught up), or fast on a ManualClock,
    // until a quit is requested, a limit is reached or options.stop is set. The limits are checked before
    // each frame, the quit request and the stop flag also.
    RunResult Run(const RunOptions& options);
    // Manual clock only: advance real time by `seconds`, then run one frame.
    void Step(double seconds);
    void RunFrames(int frames, double secondsPerFrame);
    // Frames of `secondsPerFrame` until `seconds` of real time have passed.
    void RunFor(double seconds, double secondsPerFrame);

    // Runs `service` at every later turn of its slot (a slot under way runs it from the next frame); the
    // runtime owns it.
    template <class T> T& AddService(std::unique_ptr<T> service) {
        T& added = *service;
        AddServiceImpl(std::move(service));
        return added;
    }
    // A service made of one callback.
    RuntimeService& AddService(RuntimeService::Slot slot, std::function<void(Runtime&)> run);
    // The first service of type T, or null.
    template <class T> T* FindService() const {
        for (const auto& slot : _services)
            for (const auto& service : slot)
                if (auto* found = dynamic_cast<T*>(service.get()))
                    return found;
        return nullptr;
    }
    // Takes the service out; destroyed at once, or at the end of the frame when removed during one.
    void RemoveService(RuntimeService& service);

    void RequestQuit() { _quitRequested = true; }
    bool QuitRequested() const { return _quitRequested; }

    // Destroys every object (OnDisable, OnDestroy in order). Called by the destructor; safe to call twice.
    void CloseScene();

    // Runs one lifecycle step, catching and logging what it throws; the behaviour then stays unusable.
    // Defined in RuntimeInvoke.h, which the .cpp files that call lifecycle steps include.
    template <class F> bool Invoke(Behaviour& behaviour, const char* step, F&& call);

private:
    // The object model's calls into the runtime (internal/RuntimeLifecycle.h).
    friend struct RuntimeLifecycle;
    void CreateBehaviours(const std::vector<Behaviour*>& behaviours);
    void RequestDestroy(SceneObject& object);
    void RequestDestroy(Component& component);
    void OnActiveChanged(SceneObject& object, bool nowActive);
    void OnEnabledChanged(Behaviour& behaviour);
    void LogFailure(Behaviour& behaviour, const char* step, const char* what);
    void ForgetBehaviour(Behaviour& behaviour);

    void AddServiceImpl(std::unique_ptr<RuntimeService> service);
    void RunServices(RuntimeService::Slot slot);
    void StartPending();
    // Whether a behaviour gets OnPhysicsStep and OnUpdate; inline, as both passes ask it of every behaviour.
    static bool Steps(const Behaviour& behaviour);
    double MaximumFrameGameTime() const;
    bool StopRequested() const;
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
    const std::atomic<bool>* _stop = nullptr; // the stop flag of the Run under way
    static constexpr size_t SlotCount = 6;
    std::vector<std::unique_ptr<RuntimeService>> _services[SlotCount]; // null where removed in a frame
    std::vector<std::unique_ptr<RuntimeService>> _removedServices;     // kept until the frame ends
};

// The active runtime (see Runtime) seen from a behaviour: whether its scene runs (true) or is only being
// edited (false), and ending its run. Asserts outside a frame, load or lifecycle call.
class Application {
public:
    static bool IsPlaying();
    static void Quit();
};

} // namespace Engine
