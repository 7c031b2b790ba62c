#pragma once

#include "engine/jobs/JobHandle.h"

#include <functional>
#include <utility>

namespace Engine {

// Parallel work on oneTBB's worker threads.
//
// ScheduleParallelFor runs body(i) once for every i in [0, count), in batches of `batchSize` consecutive
// indices (a batch size below 1 counts as 1); batches run in any order on any worker, so a body may write
// only the slots of its own index. The call returns at once; the handle's Complete() waits. A job given
// `dependsOn` starts after that job has completed.
class Jobs {
public:
    static JobHandle ScheduleParallelFor(int count, int batchSize, std::function<void(int)> body,
                                         JobHandle dependsOn = {});
    // The same, but body(begin, end) gets a whole batch [begin, end) at a time.
    static JobHandle ScheduleBatches(int count, int batchSize, std::function<void(int, int)> body,
                                     JobHandle dependsOn = {});

    // A job value with `void Execute(int index) const` (or non-const): copied into the schedule, like a
    // struct job whose fields are native arrays. Execute is called in a loop over each batch, where it can be
    // inlined: a job of a few nanoseconds per index would otherwise spend as long again in the call.
    template <class Job>
    static JobHandle Schedule(Job job, int count, int batchSize, JobHandle dependsOn = {}) {
        return ScheduleBatches(
            count, batchSize,
            [job = std::move(job)](int begin, int end) mutable {
                for (int index = begin; index != end; ++index)
                    job.Execute(index);
            },
            std::move(dependsOn));
    }

    // Worker threads available to jobs (the calling thread helps while it waits).
    static int WorkerCount();
};

} // namespace Engine
