#include "engine/core/runtime/RoutineScheduler.h"

#include "engine/core/objects/Behaviour.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/runtime/Time.h"
#include "engine/core/runtime/internal/RuntimeLifecycle.h"

#include <algorithm>

namespace Engine {

namespace {
// The std heap functions keep the largest first; ordering by "later" puts the earliest deadline on top.
constexpr auto Later = [](const auto& a, const auto& b) { return a.deadline > b.deadline; };
// Waits are given in float seconds; a microsecond of slack keeps 0.3f from missing the frame at 0.3.
constexpr double DeadlineSlack = 1e-6;
} // namespace

RoutineScheduler::RoutineScheduler(const TimeState& time) : _time(time) {}

RoutineScheduler::~RoutineScheduler() {
    // Taken out first: a frame's locals may stop routines while they are destroyed.
    auto states = std::move(_byId);
    _byId.clear();
    std::vector<State*> ordered;
    for (auto& [id, state] : states)
        ordered.push_back(state.get());
    std::sort(ordered.begin(), ordered.end(), [](State* a, State* b) { return a->id < b->id; });
    for (State* s : ordered)
        if (s->handle)
            std::exchange(s->handle, {}).destroy();
}

RoutineHandle RoutineScheduler::Start(Behaviour& owner, Routine routine, std::string name) {
    ENGINE_ASSERT(routine.Valid(), "starting an empty or already started routine");
    auto state = std::make_unique<State>();
    state->id = _nextId++;
    state->name = std::move(name);
    state->owner = &owner;
    state->handle = routine.Release();
    state->lastStepFrame = _time.frameCount;
    State& s = *state;
    _byId.emplace(s.id, std::move(state));
    owner._routines.push_back(s.id);
    RoutineHandle handle(s.id, s.name);
    if (Step(s))
        Enqueue(s);
    else
        Finish(s);
    return handle;
}

bool RoutineScheduler::Step(State& s) {
    s.running = true;
    s.handle.resume();
    s.running = false;
    s.lastStepFrame = _time.frameCount;
    auto& promise = s.handle.promise();
    if (promise.error) {
        std::exception_ptr error = std::exchange(promise.error, nullptr);
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            RuntimeLifecycle::LogFailure(s.owner->runtime(), *s.owner,
                                         ("routine " + RoutineHandle(s.id, s.name).ToString()).c_str(),
                                         e.what());
        } catch (...) {
            RuntimeLifecycle::LogFailure(s.owner->runtime(), *s.owner, "routine", "unknown exception");
        }
        return false;
    }
    if (s.stopped || s.handle.done())
        return false;
    if (promise.wait.kind == WaitKind::GameTime)
        s.deadline = _time.time + promise.wait.seconds;
    else if (promise.wait.kind == WaitKind::RealTime)
        s.deadline = _time.realtime + promise.wait.seconds;
    return true;
}

void RoutineScheduler::Enqueue(State& s) {
    Entry entry{s.id, s.lastStepFrame, s.deadline};
    switch (s.handle.promise().wait.kind) {
    case WaitKind::GameTime:
        _gameTime.push_back(entry);
        std::push_heap(_gameTime.begin(), _gameTime.end(), Later);
        s.queue = Queue::GameTime;
        break;
    case WaitKind::RealTime:
        _realTime.push_back(entry);
        std::push_heap(_realTime.begin(), _realTime.end(), Later);
        s.queue = Queue::RealTime;
        break;
    case WaitKind::Until:
        _until.push_back(entry);
        s.queue = Queue::Until;
        break;
    case WaitKind::None:
    case WaitKind::NextFrame:
        _nextFrame.push_back(entry);
        s.queue = Queue::NextFrame;
        break;
    }
}

void RoutineScheduler::Finish(State& s) {
    // Out of the table before the frame is destroyed: its locals' destructors may stop routines too.
    std::unique_ptr<State> owned;
    if (auto it = _byId.find(s.id); it != _byId.end()) {
        owned = std::move(it->second);
        _byId.erase(it);
    }
    if (s.queue == Queue::GameTime || s.queue == Queue::RealTime)
        ++_staleTimed;
    s.queue = Queue::None;
    s.stopped = true;
    if (s.owner)
        std::erase(s.owner->_routines, s.id);
    if (s.handle)
        std::exchange(s.handle, {}).destroy();
}

void RoutineScheduler::Stop(uint64_t id) {
    auto it = _byId.find(id);
    if (it == _byId.end())
        return;
    State& s = *it->second;
    s.stopped = true;
    // A routine that stops itself is destroyed once its current step has returned.
    if (!s.running)
        Finish(s);
}

void RoutineScheduler::StopAll(Behaviour& owner) {
    std::vector<uint64_t> ids = owner._routines;
    for (uint64_t id : ids)
        Stop(id);
}

bool RoutineScheduler::IsRunning(uint64_t id) const {
    auto it = _byId.find(id);
    return it != _byId.end() && !it->second->stopped;
}

void RoutineScheduler::TakeDue(std::vector<Entry>& heap, double now, uint64_t frame,
                               std::vector<uint64_t>& due) {
    size_t deferred = 0; // stepped this frame: kept at the back, put back on the heap afterwards
    auto live = [&] { return heap.size() - deferred; };
    while (live() > 0 && now + DeadlineSlack >= heap.front().deadline) {
        std::pop_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(live()), Later);
        Entry entry = heap[live() - 1];
        auto it = _byId.find(entry.id);
        if (it == _byId.end()) {
            heap.erase(heap.begin() + static_cast<std::ptrdiff_t>(live() - 1));
            if (_staleTimed > 0)
                --_staleTimed;
            continue;
        }
        if (entry.lastStepFrame >= frame) {
            ++deferred;
            continue;
        }
        heap.erase(heap.begin() + static_cast<std::ptrdiff_t>(live() - 1));
        it->second->queue = Queue::None;
        due.push_back(entry.id);
    }
    for (size_t end = heap.size() - deferred + 1; end <= heap.size(); ++end)
        std::push_heap(heap.begin(), heap.begin() + static_cast<std::ptrdiff_t>(end), Later);
}

void RoutineScheduler::Resume(uint64_t id, uint64_t frame) {
    (void)frame;
    auto it = _byId.find(id);
    if (it == _byId.end())
        return; // stopped by a routine that resumed before it
    State& s = *it->second;
    if (s.stopped || s.running)
        return;
    if (!s.owner->_created || s.owner->IsBroken()) {
        _held.push_back({s.id, s.lastStepFrame, s.deadline});
        s.queue = Queue::Held;
        return;
    }
    s.queue = Queue::None;
    if (Step(s))
        Enqueue(s);
    else
        Finish(s);
}

void RoutineScheduler::CompactTimed() {
    if (_staleTimed < 64 || _staleTimed * 2 < _gameTime.size() + _realTime.size())
        return;
    for (auto* heap : {&_gameTime, &_realTime}) {
        std::erase_if(*heap, [&](const Entry& e) { return !_byId.contains(e.id); });
        std::make_heap(heap->begin(), heap->end(), Later);
    }
    _staleTimed = 0;
}

void RoutineScheduler::ResumeDue(uint64_t frame) {
    _currentFrame = frame;
    // Due routines resume in start order (by id), whatever they waited for, as one pass over all of them
    // would. Only the due ones are touched: the tops of the timed heaps, the next-frame list, and the
    // WaitUntil conditions, which have to be asked.
    std::vector<uint64_t> due = std::move(_dueScratch);
    due.clear();
    for (const Entry& e : _held)
        due.push_back(e.id);
    _held.clear();
    std::erase_if(_nextFrame, [&](const Entry& e) {
        if (e.lastStepFrame < frame)
            due.push_back(e.id); // sorted below
        return e.lastStepFrame < frame;
    });
    TakeDue(_gameTime, _time.time, frame, due);
    TakeDue(_realTime, _time.realtime, frame, due);
    std::sort(due.begin(), due.end());

    // Conditions are asked when their turn comes, so one can see what earlier routines did this frame.
    std::vector<Entry> until = std::exchange(_until, {});
    auto byId = [](const Entry& a, const Entry& b) { return a.id < b.id; };
    if (!std::is_sorted(until.begin(), until.end(), byId))
        std::sort(until.begin(), until.end(), byId);
    size_t i = 0, j = 0;
    while (i < due.size() || j < until.size()) {
        if (j == until.size() || (i < due.size() && due[i] < until[j].id)) {
            Resume(due[i++], frame);
            continue;
        }
        Entry entry = until[j++];
        auto it = _byId.find(entry.id);
        if (it == _byId.end())
            continue;
        if (entry.lastStepFrame >= frame || it->second->stopped) {
            _until.push_back(entry);
            continue;
        }
        const auto& condition = it->second->handle.promise().wait.condition;
        bool ready = !condition || condition();
        it = _byId.find(entry.id); // the condition may have stopped it
        if (it == _byId.end())
            continue;
        State& s = *it->second;
        if (!ready || !s.owner->_created || s.owner->IsBroken()) {
            _until.push_back(entry);
            continue;
        }
        s.queue = Queue::None;
        if (Step(s))
            Enqueue(s);
        else
            Finish(s);
    }
    _dueScratch = std::move(due);
    CompactTimed();
}

} // namespace Engine
