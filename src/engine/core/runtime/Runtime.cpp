/*
 * Drives a scene's frames: Step reads the clock, turns real time into bounded game time, then
 * takes behaviours and services through start, physics, update, routines and destroys in a fixed
 * order. Behaviours enter through CreateBehaviours, wait in _new, and reach the sorted lists in
 * MergeNew at the start of the next frame. Removal during a frame leaves null entries, so index
 * loops stay valid while callbacks run. Lifecycle callbacks go through Invoke, which marks a
 * throwing behaviour broken instead of ending the frame. An ActiveScope around each entry point
 * that runs callbacks lets the static facades find the runtime.
 */
#include "engine/core/runtime/Runtime.h"

#include "engine/core/files/AssetDatabase.h"
#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/RuntimeInvoke.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/PhysicsBackend.h"
#include "engine/core/objects/Transform.h"
#include "engine/core/reflection/TypeRegistry.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <unordered_set>

namespace Engine {

namespace {
// Written only by ActiveScope. Being per thread, it lets several runtimes run on different threads
// without seeing each other.
thread_local Runtime* t_active = nullptr;

// A service made of one callback.
class CallbackService : public RuntimeService {
public:
    CallbackService(Slot slot, std::function<void(Runtime&)> run)
        : RuntimeService(slot), _run(std::move(run)) {}
    void RunSlot(Runtime& runtime) override { _run(runtime); }

private:
    std::function<void(Runtime&)> _run;
};

// Execution order, then creation order.
bool UpdateOrder(int orderA, uint64_t seqA, int orderB, uint64_t seqB) {
    return orderA != orderB ? orderA < orderB : seqA < seqB;
}

// Depth-first over `root` and the descendants whose own active flag is set: the objects whose
// active-in-hierarchy state follows root's.
template <class F> void VisitAffected(SceneObject& root, F&& visit) {
    // The root is visited whatever its own flag says, since its state is the one that just
    // changed. A child switched off by itself was inactive before and stays so, and its whole
    // subtree is skipped with it.
    visit(root);
    for (SceneObject* child : root.children())
        if (child->activeSelf())
            VisitAffected(*child, visit);
}

// Gathers the behaviours before calling visit, because a callback may add or remove components and
// so disturb the list being walked. A behaviour destroyed in the meantime yields null from its Ref
// and is skipped.
template <class F> void VisitBehaviours(SceneObject& object, F&& visit) {
    std::vector<Ref<Behaviour>> list;
    for (auto& c : object.components())
        if (auto* b = dynamic_cast<Behaviour*>(c.get()))
            list.emplace_back(b);
    for (auto& ref : list)
        if (Behaviour* b = ref.Get())
            visit(*b);
}
} // namespace

Runtime::Runtime(std::unique_ptr<Clock> clock, Mode mode)
    : _mode(mode), _clock(clock ? std::move(clock) : std::make_unique<SteadyClock>()) {
    // The scheduler is handed _time itself, so it must not outlive this runtime.
    _routines = std::make_unique<RoutineScheduler>(_time);
    _assets = std::make_unique<AssetDatabase>(AssetDatabase::DefaultRoot(), this);
    _scene = std::make_unique<Scene>(*this, "Scene");
    // Sets the baseline for the first Step, whose delta is then the time since construction and
    // not the clock's whole reading.
    _lastReal = _clock->Now();
    _time.realtime = _lastReal;
}

Runtime::~Runtime() {
    ENGINE_ASSERT(!_inFrame, "a runtime destroyed during its own frame");
    // The scene closes first, because OnDisable and OnDestroy may still use services, routines and
    // assets. Those are released only after the last callback has run.
    CloseScene();
    for (auto& slot : _services)
        slot.clear();
    _removedServices.clear();
    _scene.reset();
    _routines.reset();
    _assets.reset();
}

Runtime* Runtime::Active() {
    return t_active;
}

Runtime& Runtime::Get(const char* what) {
    // Prints and aborts directly, not through ENGINE_ASSERT, so the dereference below cannot be
    // reached with a null pointer.
    if (t_active == nullptr) {
        std::fprintf(
            stderr,
            "%s asked for outside a frame: no runtime is active on this thread (only during its Step, "
            "a scene load, Instantiate or a lifecycle call); use the runtime you hold "
            "(runtime.time(), Behaviour::runtime())\n",
            what);
        std::abort();
    }
    return *t_active;
}

// Scopes must end in the reverse order of their creation and on the same thread, as each one
// restores the pointer it found. A runtime stepped from inside another's callback therefore hands
// control back correctly.
Runtime::ActiveScope::ActiveScope(Runtime& runtime) : _previous(t_active) {
    t_active = &runtime;
}

Runtime::ActiveScope::~ActiveScope() {
    t_active = _previous;
}

bool Application::IsPlaying() {
    return Runtime::Get("Application::IsPlaying()").IsPlaying();
}
void Application::Quit() {
    Runtime::Get("Application::Quit()").RequestQuit();
}

void PhysicsBackend::RunSlot(Runtime& runtime) {
    // Events are dispatched after the simulation has finished, so a callback that changes the
    // scene does not do so in the middle of the solve.
    Simulate(runtime.time().fixedDeltaTime);
    DispatchEvents();
}

void Runtime::AddServiceImpl(std::unique_ptr<RuntimeService> service) {
    ENGINE_ASSERT(service != nullptr, "adding a null service");
    // The slot's enum value is the array index, so SlotCount must grow with any value added to
    // RuntimeService::Slot.
    _services[static_cast<size_t>(service->slot())].push_back(std::move(service));
}

RuntimeService& Runtime::AddService(RuntimeService::Slot slot, std::function<void(Runtime&)> run) {
    ENGINE_ASSERT(run != nullptr, "a callback service needs a callback");
    return AddService(std::make_unique<CallbackService>(slot, std::move(run)));
}

void Runtime::RemoveService(RuntimeService& service) {
    auto& list = _services[static_cast<size_t>(service.slot())];
    auto it = std::find_if(list.begin(), list.end(), [&](auto& s) { return s.get() == &service; });
    ENGINE_ASSERT(it != list.end(), "removing a service this runtime does not run");
    if (_inFrame) {
        // It may be the one running: keep it alive and its place empty until the frame ends.
        _removedServices.push_back(std::move(*it));
    } else {
        list.erase(it);
    }
}

void Runtime::RunServices(RuntimeService::Slot slot) {
    auto& list = _services[static_cast<size_t>(slot)];
    // Index loop to the size at entry: services added meanwhile wait for the slot's next turn.
    for (size_t i = 0, n = list.size(); i < n; ++i)
        if (RuntimeService* service = list[i].get())
            service->RunSlot(*this);
}

void Runtime::LogFailure(Behaviour& behaviour, const char* step, const char* what) {
    Log::Error("{0} on '{1}' failed in {2}: {3}", behaviour.TypeName(), behaviour.sceneObject().Path(), step,
               what);
}

// Works in two phases: the whole batch is registered before the first OnCreate runs, so a callback
// that looks at another behaviour of the batch finds it with its sequence and order set. The
// _registered flag keeps a behaviour passed twice from entering the lists twice.
void Runtime::CreateBehaviours(const std::vector<Behaviour*>& behaviours) {
    ActiveScope active(*this);
    std::vector<Ref<Behaviour>> ordered;
    for (Behaviour* b : behaviours) {
        if (b->_registered)
            continue;
        b->_registered = true;
        b->_sequence = ++_sequence;
        const TypeInfo* info = b->GetTypeInfo();
        b->_order = info ? info->executionOrder : 0;
        // Without type information the runtime cannot tell whether OnPhysicsStep is overridden, so
        // the behaviour is put in the physics list to be sure it gets its call.
        b->_physicsStep = !info || info->hasPhysicsStep;
        _new.push_back(b);
        ordered.emplace_back(b);
    }
    // Sorting by order alone is enough, as a stable sort keeps the given order for ties.
    // Behaviours given with orders 5, 0, 5 are created second, first, third.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const Ref<Behaviour>& a, const Ref<Behaviour>& b) { return a->_order < b->_order; });
    for (auto& ref : ordered) {
        Behaviour* b = ref.Get();
        if (!b || b->IsDestroyRequested())
            continue;
        // Set before OnCreate, so that a SetActive or SetEnabled made inside it is handled at once
        // by OnActiveChanged or OnEnabledChanged, which ignore behaviours not yet created. In edit
        // mode the flag is set too, but no callback follows.
        b->_created = true;
        if (!IsPlaying())
            continue;
        if (!Invoke(*b, "OnCreate", [&] { b->OnCreate(); }))
            continue;
        // Everything is tested again because OnCreate may have destroyed, disabled or deactivated
        // the behaviour. The _enableCalled test prevents a second OnEnable when OnCreate itself
        // already caused one.
        if (ref && b->_enabled && !b->IsDestroyRequested() && b->sceneObject().activeInHierarchy() &&
            !b->_enableCalled) {
            b->_enableCalled = true;
            Invoke(*b, "OnEnable", [&] { b->OnEnable(); });
        }
    }
}

void Runtime::OnActiveChanged(SceneObject& object, bool nowActive) {
    if (!IsPlaying())
        return;
    ActiveScope active(*this);
    // Collected up front, since OnEnable and OnDisable may change the hierarchy while the loop
    // runs.
    std::vector<Ref<Behaviour>> affected;
    VisitAffected(object, [&](SceneObject& o) {
        VisitBehaviours(o, [&](Behaviour& b) { affected.emplace_back(&b); });
    });
    for (auto& ref : affected) {
        Behaviour* b = ref.Get();
        if (!b || !b->_created || b->_broken)
            continue;
        if (!nowActive) {
            // Deactivation ends routines even for a behaviour that is disabled and so gets no
            // OnDisable. Activating the object again does not bring them back.
            b->StopAllRoutines();
            if (b->_enableCalled) {
                // _enableCalled pairs the two callbacks: OnDisable runs only after an OnEnable. It
                // changes before the call, so a nested change made by the callback sees the new
                // state and does not repeat it.
                b->_enableCalled = false;
                Invoke(*b, "OnDisable", [&] { b->OnDisable(); });
            }
        } else if (b->_enabled && !b->_enableCalled && !b->IsDestroyRequested()) {
            b->_enableCalled = true;
            Invoke(*b, "OnEnable", [&] { b->OnEnable(); });
        }
    }
}

// Setting the flag alone does not guarantee a callback: enabling a behaviour on an inactive object
// does nothing here, and its OnEnable comes later from OnActiveChanged. Unlike deactivation, this
// path leaves the routines running.
void Runtime::OnEnabledChanged(Behaviour& b) {
    if (!IsPlaying() || !b._created || b._broken)
        return;
    ActiveScope active(*this);
    if (b._enabled && !b._enableCalled && b.sceneObject().activeInHierarchy() && !b.IsDestroyRequested()) {
        b._enableCalled = true;
        Invoke(b, "OnEnable", [&] { b.OnEnable(); });
    } else if (!b._enabled && b._enableCalled) {
        b._enableCalled = false;
        Invoke(b, "OnDisable", [&] { b.OnDisable(); });
    }
}

void Runtime::ForgetBehaviour(Behaviour& behaviour) {
    // The stored slot makes removal constant time, with no search. The entry is nulled and not
    // erased, because a frame loop may be walking the list by index and other behaviours' slots
    // would shift.
    auto leave = [&](std::vector<Behaviour*>& list, bool& holes, size_t& slot) {
        if (slot == Behaviour::NoSlot)
            return;
        ENGINE_ASSERT(slot < list.size() && list[slot] == &behaviour,
                      "a behaviour's list slot is out of date");
        list[slot] = nullptr;
        slot = Behaviour::NoSlot;
        holes = true;
    };
    leave(_behaviours, _holes, behaviour._updateSlot);
    leave(_physicsBehaviours, _physicsHoles, behaviour._physicsSlot);
    leave(_unstarted, _unstartedHoles, behaviour._startSlot);
    // _new keeps no slots, so it has to be searched. A behaviour destroyed before its first
    // MergeNew is found here and nowhere else.
    std::erase(_new, &behaviour);
    behaviour._registered = false;
}

// Must run before the frame's loops, as it moves entries and changes slots. Sequence numbers are
// unique, so the order is total and a behaviour keeps its place relative to the others from frame
// to frame.
void Runtime::MergeNew() {
    auto less = [](const Behaviour* a, const Behaviour* b) {
        return UpdateOrder(a->_order, a->_sequence, b->_order, b->_sequence);
    };
    // Closes the holes of one list, merges in the new behaviours it takes, and renumbers its slots.
    auto refresh = [&](std::vector<Behaviour*>& list, bool& holes, size_t Behaviour::*slot, auto takes) {
        bool changed = holes;
        if (holes) {
            std::erase(list, nullptr);
            holes = false;
        }
        // Marks the border between two sorted runs, which inplace_merge requires: the old entries,
        // whose order survives erasing nulls, and the new ones, sorted below before refresh is
        // called.
        size_t middle = list.size();
        for (Behaviour* b : _new)
            if (takes(*b))
                list.push_back(b);
        if (list.size() != middle) {
            std::inplace_merge(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(middle), list.end(),
                               less);
            changed = true;
        }
        // Slots are rewritten whenever anything moved, or ForgetBehaviour would null the wrong
        // entry. With orders 0, 0, 10 in the list, a newcomer of order 5 takes slot 2 and the last
        // one moves to slot 3. An unchanged list costs nothing.
        if (changed)
            for (size_t i = 0; i < list.size(); ++i)
                list[i]->*slot = i;
    };
    // Sorted once for all three lists, since each takes its newcomers in this order.
    std::sort(_new.begin(), _new.end(), less);
    refresh(_behaviours, _holes, &Behaviour::_updateSlot, [](const Behaviour&) { return true; });
    refresh(_physicsBehaviours, _physicsHoles, &Behaviour::_physicsSlot,
            [](const Behaviour& b) { return b._physicsStep; });
    refresh(_unstarted, _unstartedHoles, &Behaviour::_startSlot, [](const Behaviour&) { return true; });
    _new.clear();
}

void Runtime::StartPending() {
    // Index loop: the list does not grow during a frame (new behaviours wait in _new); started or removed
    // ones leave holes that the next MergeNew closes. Only behaviours without an OnStart yet are here.
    for (size_t i = 0; i < _unstarted.size(); ++i) {
        Behaviour* b = _unstarted[i];
        // An inactive or disabled behaviour stays in the list and is looked at again each frame
        // until it can start. A broken one passes this test so that it can be dropped below.
        if (!b || (!b->_broken && !b->isActiveAndEnabled()))
            continue;
        _unstarted[i] = nullptr;
        b->_startSlot = Behaviour::NoSlot;
        _unstartedHoles = true;
        if (b->_broken) // never starts
            continue;
        // Steps requires this flag, so OnStart precedes the first OnPhysicsStep and OnUpdate. A
        // behaviour enabled after this pass waits for the next frame's pass before it gets either.
        b->_started = true;
        Invoke(*b, "OnStart", [&] { b->OnStart(); });
    }
}

inline bool Runtime::Steps(const Behaviour& b) {
    return b._started && b._enabled && !b._broken && !b._destroyRequested && b._created &&
           b._activeInHierarchy;
}

double Runtime::MaximumFrameGameTime() const {
    // A zero or negative fixed delta would give a bound that stops game time, so the default delta
    // stands in for it. With a delta of 0.02 and 5 steps, a frame covers at most 0.1 seconds.
    const double step = _time.fixedDeltaTime > 0 ? _time.fixedDeltaTime : TimeState{}.fixedDeltaTime;
    return step * _time.maximumStepsPerFrame;
}

bool Runtime::StopRequested() const {
    // Relaxed order suffices because the flag carries no other data. The pointer is null outside
    // Run, so a plain Step runs all its physics.
    return _stop != nullptr && _stop->load(std::memory_order_relaxed);
}

void Runtime::PhysicsSteps() {
    // Time too short for a whole step is carried to the next frame. With a fixed delta of 0.02, a
    // frame of 0.05 runs two steps and leaves 0.01.
    _accumulator += _frameScaledDelta;
    // Lets a sum that rounding left just under a full step still count as one, where it would
    // otherwise slip a frame. The slightly negative remainder that follows is made up by the next
    // frame's time.
    const double epsilon = 1e-7;
    int steps = 0;
    // The fixed delta is read again each turn, as a callback may change it. The second condition
    // keeps a delta of zero from looping without end.
    while (_accumulator + epsilon >= _time.fixedDeltaTime && _time.fixedDeltaTime > 0) {
        if (StopRequested())
            return;
        // The count is compared before it is raised, so with a maximum of 5 five steps run, and a
        // sixth that is still due ends the loop.
        if (steps++ == _time.maximumStepsPerFrame) {
            // A remainder carried from the last frame, or a fixed delta shrunk during this one: the rest
            // is dropped, not carried, and the game slows.
            _accumulator = 0;
            return;
        }
        // Stays set through the FixedStep services too, so collision callbacks sent from there see
        // the same physics-step state as OnPhysicsStep.
        _time.inPhysicsStep = true;
        // Only the behaviours whose type has an OnPhysicsStep of its own.
        for (size_t i = 0; i < _physicsBehaviours.size(); ++i) {
            Behaviour* b = _physicsBehaviours[i];
            if (b && Steps(*b))
                Invoke(*b, "OnPhysicsStep", [&] { b->OnPhysicsStep(); });
        }
        RunServices(RuntimeService::Slot::FixedStep);
        _time.inPhysicsStep = false;
        _accumulator -= _time.fixedDeltaTime;
        _time.fixedTime += _time.fixedDeltaTime;
    }
}

void Runtime::UpdateAll() {
    // Steps is asked right before each call, so a behaviour disabled or marked for destruction by
    // an earlier one gets no OnUpdate this frame.
    for (size_t i = 0; i < _behaviours.size(); ++i) {
        Behaviour* b = _behaviours[i];
        if (b && Steps(*b))
            Invoke(*b, "OnUpdate", [&] { b->OnUpdate(); });
    }
}

void Runtime::Step() {
    if (_closed)
        return;
    ActiveScope active(*this);
    double now = _clock->Now();
    // A clock that went backwards counts as no time passed.
    double realDelta = std::max(0.0, now - _lastReal);
    _lastReal = now;
    _time.realtime = now;
    // Sums run in double so that long runs keep exact game time; the per-frame deltas are floats.
    double unscaled = std::min<double>(realDelta, _time.maximumDeltaTime);
    double scaled = unscaled * _time.timeScale;
    // Written so that a NaN scale gets the bound too.
    if (!(scaled <= MaximumFrameGameTime()))
        scaled = MaximumFrameGameTime();
    _time.unscaledDeltaTime = static_cast<float>(unscaled);
    _time.deltaTime = static_cast<float>(scaled);
    _time.time += scaled;
    _time.unscaledTime += unscaled;
    _frameScaledDelta = scaled;
    _time.frameCount++;

    _inFrame = true;
    // Comes before the Input services, so an object they create has its OnCreate at once but its
    // OnStart and first update in the next frame.
    MergeNew();
    RunServices(RuntimeService::Slot::Input);
    if (IsPlaying()) {
        StartPending();
        PhysicsSteps();
        UpdateAll();
        RunServices(RuntimeService::Slot::Update);
        _routines->ResumeDue(_time.frameCount);
        RunServices(RuntimeService::Slot::Routines);
    }
    ProcessDestroys();
    RunServices(RuntimeService::Slot::Destroys);
    _inFrame = false;
    RunServices(RuntimeService::Slot::Present);
    // Emptied places are closed after the last slot has run, when no service loop of this frame
    // still depends on the indices.
    if (!_removedServices.empty()) {
        for (auto& list : _services)
            std::erase(list, nullptr);
        _removedServices.clear();
    }
}

Runtime::RunResult Runtime::Run(const RunOptions& options) {
    ENGINE_ASSERT(options.fps > 0, "Run needs a positive frame rate");
    auto* manual = dynamic_cast<ManualClock*>(_clock.get());
    ENGINE_ASSERT(!options.fast || manual != nullptr, "a fast run needs a runtime with a ManualClock");
    ENGINE_ASSERT(!options.steady || manual != nullptr, "a steady run needs a runtime with a ManualClock");
    const double frameSeconds = 1.0 / options.fps;
    const auto frameTime = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(frameSeconds));
    RunResult result;
    _stop = options.stop;
    // Clears the pointer on each way out, including an exception, since the flag belongs to the
    // caller and may be gone after Run returns.
    struct ForgetStop {
        Runtime& runtime;
        ~ForgetStop() { runtime._stop = nullptr; }
    } forgetStop{*this};
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        // The order of the checks decides the reported reason when several hold: the stop flag
        // wins over a quit, then frames, then seconds. All come before the frame, so a limit of 0
        // frames runs none.
        if (options.stop && options.stop->load()) {
            result.reason = StopReason::Stopped;
            break;
        }
        if (_quitRequested || _closed) {
            result.reason = StopReason::Quit;
            break;
        }
        if (options.frames && result.frames >= *options.frames) {
            result.reason = StopReason::Frames;
            break;
        }
        // Compared with the runtime's total game time, to which earlier frames also added. A
        // runtime already at 5 seconds given a limit of 5 runs no frame.
        if (options.seconds && _time.time >= *options.seconds) {
            result.reason = StopReason::Seconds;
            break;
        }
        // The clock must move before Step reads it. With neither option set, Run leaves a
        // ManualClock where it is.
        if (options.fast || options.steady)
            manual->Advance(frameSeconds);
        Step();
        ++result.frames;
        if (!options.fast) {
            // The deadline advances from the previous deadline and not from the present time, so
            // small oversleeps do not add up. At 50 fps a frame that took 5 ms sleeps about 15 ms.
            next += frameTime;
            auto now = std::chrono::steady_clock::now();
            if (next > now)
                std::this_thread::sleep_until(next);
            else
                next = now; // fell behind: do not try to catch up
        }
    }
    return result;
}

void Runtime::Step(double seconds) {
    auto* manual = dynamic_cast<ManualClock*>(_clock.get());
    ENGINE_ASSERT(manual != nullptr, "Step(seconds) needs a runtime with a ManualClock");
    manual->Advance(seconds);
    Step();
}

void Runtime::RunFrames(int frames, double secondsPerFrame) {
    for (int i = 0; i < frames; ++i)
        Step(secondsPerFrame);
}

void Runtime::RunFor(double seconds, double secondsPerFrame) {
    // Rounds to the nearest whole number of frames, so a quotient that rounding left just under 5
    // still gives 5. One second in frames of 0.3 gives 3.33, hence 3 frames.
    int frames = static_cast<int>(seconds / secondsPerFrame + 0.5);
    RunFrames(frames, secondsPerFrame);
}

void Runtime::RequestDestroy(SceneObject& object) {
    if (object._destroyRequested)
        return;
    // The flag keeps a repeated request from queueing the object twice. The object itself stays
    // alive until ProcessDestroys.
    object._destroyRequested = true;
    _destroyObjects.emplace_back(&object);
}

void Runtime::RequestDestroy(Component& component) {
    ENGINE_ASSERT(dynamic_cast<Transform*>(&component) == nullptr,
                  "a Transform cannot be destroyed on its own; destroy the object");
    if (component._destroyRequested)
        return;
    // Steps tests this flag, so a behaviour stops being updated at once although its removal waits
    // for ProcessDestroys.
    component._destroyRequested = true;
    _destroyComponents.emplace_back(&component);
}

// Two passes over the hierarchy: every due OnDisable runs before the first OnDestroy. The
// _enableCalled and _destroyCalled flags keep a second teardown from repeating callbacks.
void Runtime::TearDown(SceneObject& object) {
    std::vector<Ref<Behaviour>> all;
    object.VisitHierarchy(
        [&](SceneObject& o) { VisitBehaviours(o, [&](Behaviour& b) { all.emplace_back(&b); }); });
    for (auto& ref : all) {
        Behaviour* b = ref.Get();
        if (b && b->_enableCalled && IsPlaying()) {
            b->_enableCalled = false;
            Invoke(*b, "OnDisable", [&] { b->OnDisable(); });
        }
    }
    for (auto& ref : all) {
        Behaviour* b = ref.Get();
        if (!b)
            continue;
        b->StopAllRoutines();
        if (b->_created && !b->_destroyCalled && IsPlaying()) {
            b->_destroyCalled = true;
            Invoke(*b, "OnDestroy", [&] { b->OnDestroy(); });
        }
        // Repeated because OnDestroy may have started a routine, which would otherwise outlive its
        // owner.
        b->StopAllRoutines();
    }
}

void Runtime::TearDown(Component& component) {
    auto* b = dynamic_cast<Behaviour*>(&component);
    if (!b)
        return;
    if (b->_enableCalled && IsPlaying()) {
        b->_enableCalled = false;
        Invoke(*b, "OnDisable", [&] { b->OnDisable(); });
    }
    b->StopAllRoutines();
    if (b->_created && !b->_destroyCalled && IsPlaying()) {
        b->_destroyCalled = true;
        Invoke(*b, "OnDestroy", [&] { b->OnDestroy(); });
    }
    b->StopAllRoutines();
}

void Runtime::DestroyObjectNow(SceneObject& object) {
    // Callbacks run while the object is still attached, so they can reach its parent and scene.
    // Detaching then hands over ownership, and after the reset the reference passed in is
    // dangling.
    TearDown(object);
    std::unique_ptr<SceneObject> owned =
        object.parent() ? object.parent()->DetachChild(object) : _scene->DetachRoot(object);
    owned.reset();
}

void Runtime::DestroyComponentNow(Component& component) {
    TearDown(component);
    SceneObject& owner = component.sceneObject();
    auto& list = owner._components;
    auto it = std::find_if(list.begin(), list.end(), [&](auto& c) { return c.get() == &component; });
    if (it == list.end())
        return;
    // Ownership leaves the list before the component dies, so its destructor does not run in the
    // middle of the vector's erase.
    std::unique_ptr<Component> owned = std::move(*it);
    list.erase(it);
    owned->Orphan();
    owned.reset();
}

void Runtime::ProcessDestroys() {
    // OnDestroy may request more destroys; they happen in this same pass.
    for (int pass = 0; pass < 64 && (!_destroyObjects.empty() || !_destroyComponents.empty()); ++pass) {
        // Emptying the queues first lets callbacks queue new requests without disturbing these
        // loops; the next pass takes them. After 64 passes the rest waits for the next frame, so
        // callbacks that keep requesting destroys cannot hang this one.
        auto objects = std::exchange(_destroyObjects, {});
        auto components = std::exchange(_destroyComponents, {});
        for (auto& ref : components)
            if (Component* c = ref.Get())
                DestroyComponentNow(*c);
        // A child queued along with its parent may already have died with it, in which case its
        // Ref gives null.
        for (auto& ref : objects)
            if (SceneObject* o = ref.Get())
                DestroyObjectNow(*o);
    }
}

void Runtime::CloseScene() {
    if (_closed)
        return;
    // Set before any callback, so a nested CloseScene returns at once, Step does nothing and Run
    // ends.
    _closed = true;
    ActiveScope active(*this);
    // Teardown callbacks may create new root objects, which the next pass takes. The limit stops
    // callbacks that do so each time from looping forever.
    for (int pass = 0; pass < 8 && !_scene->_roots.empty(); ++pass) {
        std::vector<Ref<SceneObject>> roots;
        for (auto& r : _scene->_roots)
            roots.emplace_back(r.get());
        // All roots are torn down before one is destroyed, so an OnDestroy can still reach objects
        // under other roots.
        for (auto& ref : roots)
            if (SceneObject* o = ref.Get())
                TearDown(*o);
        // Everything goes: skip the per-behaviour list removal.
        for (Behaviour* b : _behaviours)
            if (b)
                b->_registered = false;
        for (Behaviour* b : _new)
            b->_registered = false;
        _behaviours.clear();
        _new.clear();
        _unstarted.clear();
        _physicsBehaviours.clear();
        // In one pass: one DetachRoot per root would search and shift the list for each.
        std::unordered_set<const SceneObject*> closing;
        for (auto& ref : roots)
            if (SceneObject* o = ref.Get())
                closing.insert(o);
        auto detached = _scene->DetachRoots(closing);
        for (auto& root : detached)
            root.reset();
    }
    // Requests made during teardown are dropped, as closing the scene destroys their targets
    // anyway.
    _destroyObjects.clear();
    _destroyComponents.clear();
    _behaviours.clear();
    _new.clear();
    _unstarted.clear();
    _physicsBehaviours.clear();
}

} // namespace Engine
