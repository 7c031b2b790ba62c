#include "engine/jobs/Jobs.h"

#include "engine/core/support/Errors.h"

#include <tbb/blocked_range.h>
#include <tbb/info.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <thread>

// Under the thread sanitizer this file is compiled without its instrumentation and with ENGINE_JOBS_TSAN
// (CMakeLists.txt): see Release and Acquire below.
#ifdef ENGINE_JOBS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace Engine {

namespace {
// Debian's oneTBB is not built with the thread sanitizer, so the ordering its scheduler gives (a spawned task
// runs after its spawn, a wait returns after the tasks) is invisible to it. These say the same on the job's
// own address: everything before a Release on it happens before everything after a later Acquire on it.
// Releases accumulate, so one address serves the scheduling thread, every batch and the completing thread.
// The half of oneTBB in its headers (task objects, the parallel-for's splitting, the pool that recycles
// them) would be instrumented here while the library half is not, and its task fields are read before any
// annotation can run; so this file, and with it every use of the job's shared state, is left uninstrumented
// (JobHandle's copies and destruction are defined here too). The job bodies, compiled where they are
// written, stay instrumented, and each batch runs between an Acquire and a Release.
#ifdef ENGINE_JOBS_TSAN
void Release(const void* job) {
    __tsan_release(const_cast<void*>(job));
}
void Acquire(const void* job) {
    __tsan_acquire(const_cast<void*>(job));
}
#else
void Release(const void*) {}
void Acquire(const void*) {}
#endif

// Acquires on construction and releases on destruction, also when a batch throws.
class SyncedSpan {
public:
    explicit SyncedSpan(const void* job) : _job(job) { Acquire(job); }
    ~SyncedSpan() { Release(_job); }
    SyncedSpan(const SyncedSpan&) = delete;
    SyncedSpan& operator=(const SyncedSpan&) = delete;

private:
    const void* _job;
};
} // namespace

namespace Detail {
struct JobState {
    tbb::task_group group;
    std::atomic<bool> done{false};
    std::atomic<bool> waited{false};
    ~JobState() {
        // A task group must be waited for before it goes; a dropped handle still lets its job finish.
        if (!waited.exchange(true)) {
            try {
                group.wait();
            } catch (...) {
            }
            Acquire(this);
        }
    }
};
} // namespace Detail

JobHandle::JobHandle(std::shared_ptr<Detail::JobState> state) : _state(std::move(state)) {}
JobHandle::JobHandle(const JobHandle&) = default;
JobHandle::JobHandle(JobHandle&&) noexcept = default;
JobHandle& JobHandle::operator=(const JobHandle&) = default;
JobHandle& JobHandle::operator=(JobHandle&&) noexcept = default;
JobHandle::~JobHandle() = default;

void JobHandle::Complete() {
    if (!_state)
        return;
    if (!_state->waited.exchange(true)) {
        try {
            _state->group.wait();
        } catch (...) {
            Acquire(_state.get());
            throw;
        }
        Acquire(_state.get());
        return;
    }
    // Another thread waits in the group (a job that depends on this one): wait for the end it signals.
    while (!_state->done.load(std::memory_order_acquire))
        std::this_thread::yield();
    Acquire(_state.get());
}

bool JobHandle::IsCompleted() const {
    if (!_state)
        return true;
    if (!_state->done.load(std::memory_order_acquire))
        return false;
    Acquire(_state.get());
    return true;
}

JobHandle Jobs::ScheduleParallelFor(int count, int batchSize, std::function<void(int)> body,
                                    JobHandle dependsOn) {
    ENGINE_ASSERT(static_cast<bool>(body), "a parallel-for needs a body");
    return ScheduleBatches(
        count, batchSize,
        [body = std::move(body)](int begin, int end) {
            for (int i = begin; i != end; ++i)
                body(i);
        },
        std::move(dependsOn));
}

JobHandle Jobs::ScheduleBatches(int count, int batchSize, std::function<void(int, int)> body,
                                JobHandle dependsOn) {
    ENGINE_ASSERT(count >= 0, "a parallel-for needs a count of 0 or more");
    ENGINE_ASSERT(static_cast<bool>(body), "a parallel-for needs a body");
    auto state = std::make_shared<Detail::JobState>();
    const int grain = std::max(1, batchSize);
    if (count == 0) {
        dependsOn.Complete();
        state->done = true;
        return JobHandle(state);
    }
    Detail::JobState* raw = state.get();
    Release(raw);
    state->group.run([raw, count, grain, body = std::move(body), dependsOn]() {
        struct Done {
            Detail::JobState* state;
            ~Done() {
                Release(state);
                state->done.store(true, std::memory_order_release);
            }
        } signal{raw};
        Acquire(raw);
        // Isolated: while this thread waits (for the job before, or for the batches of its own parallel-for)
        // it may only pick up tasks of this job. Otherwise it could start a later job that waits for this
        // one, which sits below it on the same stack and can never finish.
        tbb::this_task_arena::isolate([&] {
            JobHandle before = dependsOn;
            before.Complete();
            // The range counts whole batches, so a task may run several consecutive batches (each still
            // handed to the body on its own) but never splits one. A task of one 256-index batch of a
            // few-nanosecond job is about a microsecond of work; letting the partitioner hand out runs of
            // batches keeps the scheduling cost per task small against it.
            const int batches = (count - 1) / grain + 1;
            Release(raw);
            struct Joined {
                const void* job;
                ~Joined() { Acquire(job); }
            } joined{raw};
            tbb::parallel_for(
                tbb::blocked_range<int>(0, batches),
                [&body, raw, count, grain](const tbb::blocked_range<int>& range) {
                    const SyncedSpan span(raw);
                    for (int b = range.begin(); b != range.end(); ++b) {
                        const int begin = b * grain;
                        body(begin, count - begin > grain ? begin + grain : count);
                    }
                },
                tbb::auto_partitioner());
        });
    });
    return JobHandle(state);
}

int Jobs::WorkerCount() {
    return tbb::info::default_concurrency();
}

} // namespace Engine
