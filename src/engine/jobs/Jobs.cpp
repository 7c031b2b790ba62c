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

namespace Engine {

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
        }
    }
};
} // namespace Detail

void JobHandle::Complete() {
    if (!_state)
        return;
    if (!_state->waited.exchange(true)) {
        _state->group.wait();
        return;
    }
    // Another thread waits in the group (a job that depends on this one): wait for the end it signals.
    while (!_state->done.load(std::memory_order_acquire))
        std::this_thread::yield();
}

bool JobHandle::IsCompleted() const {
    return !_state || _state->done.load(std::memory_order_acquire);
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
    state->group.run([raw, count, grain, body = std::move(body), dependsOn]() {
        struct Done {
            Detail::JobState* state;
            ~Done() { state->done.store(true, std::memory_order_release); }
        } signal{raw};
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
            tbb::parallel_for(
                tbb::blocked_range<int>(0, batches),
                [&body, count, grain](const tbb::blocked_range<int>& range) {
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
