#pragma once

#include "engine/core/objects/Ref.h"
#include "engine/core/runtime/Routine.h"

#include <memory>
#include <unordered_map>
#include <vector>

namespace Engine {

class Behaviour;
struct TimeState;

// Owns every running routine of one runtime. Main thread only. A frame touches only the routines that are
// due (and asks every WaitUntil condition); the ones due in the same frame resume in the order they started.
class RoutineScheduler {
public:
    explicit RoutineScheduler(const TimeState& time);
    ~RoutineScheduler();

    RoutineHandle Start(Behaviour& owner, Routine routine, std::string name);
    void Stop(uint64_t id);
    void StopAll(Behaviour& owner);
    bool IsRunning(uint64_t id) const;
    // Resumes every routine whose wait is over; routines started or resumed in this frame wait for the next.
    void ResumeDue(uint64_t frame);
    size_t Count() const { return _byId.size(); }

private:
    // Where a waiting routine is queued; each live routine is in at most one queue.
    enum class Queue : uint8_t { None, GameTime, RealTime, NextFrame, Until, Held };
    struct State {
        uint64_t id;
        std::string name;
        Behaviour* owner;
        std::coroutine_handle<Routine::promise_type> handle;
        uint64_t lastStepFrame = 0;
        double deadline = 0;
        Queue queue = Queue::None;
        bool running = false; // inside resume()
        bool stopped = false;
    };
    // A queue entry. Entries of routines that ended meanwhile are dropped when met (ids are never reused).
    struct Entry {
        uint64_t id;
        uint64_t lastStepFrame; // a routine never resumes in the frame of its previous step
        double deadline;        // timed waits only
    };
    // Resumes one step; returns false when the routine is over (ended, threw or was stopped meanwhile).
    bool Step(State& state);
    // Queues a routine that has just suspended, by what it waits for.
    void Enqueue(State& state);
    void Finish(State& state);
    // Moves the timed entries of `heap` that are due at `now` into `due`.
    void TakeDue(std::vector<Entry>& heap, double now, uint64_t frame, std::vector<uint64_t>& due);
    void Resume(uint64_t id, uint64_t frame);
    // Drops the entries of ended routines from the timed heaps once they outnumber the live ones.
    void CompactTimed();

    const TimeState& _time;
    uint64_t _nextId = 1;
    uint64_t _currentFrame = 0;
    std::unordered_map<uint64_t, std::unique_ptr<State>> _byId;
    // Timed waits as min-heaps by deadline, one per clock: a frame looks only at the routines that are due.
    std::vector<Entry> _gameTime;
    std::vector<Entry> _realTime;
    size_t _staleTimed = 0;            // entries of ended routines still in the heaps
    std::vector<Entry> _nextFrame;     // NextFrame waits
    std::vector<Entry> _until;         // WaitUntil waits: their conditions are polled every frame, by id
    std::vector<Entry> _held;          // due, but the owner is not created yet or is broken
    std::vector<uint64_t> _dueScratch; // reused by ResumeDue
};

} // namespace Engine
