#include "engine/jobs/Jobs.h"

#include "engine/core/support/Errors.h"

#include <tbb/info.h>
#include <tbb/task_arena.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Under the thread sanitizer this file is compiled without its instrumentation and with ENGINE_JOBS_TSAN
// (CMakeLists.txt): see Release and Acquire below.
#ifdef ENGINE_JOBS_TSAN
#include <sanitizer/tsan_interface.h>
#endif

namespace Engine {

namespace {
// Debian's oneTBB is not built with the thread sanitizer, so the ordering its scheduler gives (an enqueued
// task runs after its enqueue) is invisible to it, and so are this file's own atomics. These say the same on
// the job's own address: everything before a Release on it happens before everything after a later Acquire
// on it. Releases accumulate, so one address serves the scheduling thread, every batch and the completing
// thread. The half of oneTBB in its headers (task objects and their captured fields) would be instrumented
// here while the library half is not; so this file, and with it every use of the job's shared state, is left
// uninstrumented (JobHandle's copies and destruction are defined here too). The job bodies, compiled where
// they are written, stay instrumented, and each run of batches lies between an Acquire and a Release.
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

// One thread's share of a job's batches, [next, end) still to claim; on a line of its own, since its owner
// and the threads helping it claim from it at once.
struct alignas(64) Share {
    std::atomic<int> next{0};
    int end = 0;
};

// The worker threads, in task arenas of two. When an arena gets work after being empty, oneTBB wakes only
// some of its sleeping workers at once; the rest come at a later scheduler tick, milliseconds on. Each arena
// of two is woken on its own, so every worker comes at once; the scheduling thread pays a few microseconds
// per sleeping worker for it. The scheduling thread is in no arena: it takes part in Complete.
class Workers {
public:
    static Workers& Get() {
        static Workers workers;
        return workers;
    }
    int Count() const { return _count; }
    int ArenaCount() const { return static_cast<int>(_arenas.size()); }
    int ArenaSize(int arena) const { return _sizes[static_cast<size_t>(arena)]; }

    // Runs `task` on a worker of `arena`. Tasks are counted until they have run and let go of what they
    // hold, so that the arenas outlive them (see ~Workers).
    template <class Task> void Enqueue(int arena, Task task) {
        _pending.fetch_add(1, std::memory_order_relaxed);
        _arenas[static_cast<size_t>(arena)]->enqueue(Counted<Task>{std::move(task), &_pending});
    }

    // A task still queued when the arenas go would never run, and whatever it holds would never be
    // freed; at the exit of a program whose last job ended before every worker woke, that is the job
    // itself. So the end waits for them, bounded in case the workers are already gone.
    ~Workers() {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
        while (_pending.load(std::memory_order_acquire) != 0 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
    }

private:
    // The arena keeps its task const; what the task holds is dropped before it counts as run.
    template <class Task> struct Counted {
        mutable std::optional<Task> task;
        std::atomic<int>* pending;
        void operator()() const {
            (*task)();
            task.reset();
            pending->fetch_sub(1, std::memory_order_release);
        }
    };

    Workers() {
        // With one core there is no worker to spare; the enqueued tasks still get one thread from oneTBB.
        _count = std::max(1, tbb::info::default_concurrency() - 1);
        for (int left = _count; left > 0; left -= 2) {
            const int size = std::min(2, left);
            _sizes.push_back(size);
            _arenas.push_back(std::make_unique<tbb::task_arena>(size, 0));
            _arenas.back()->initialize();
        }
    }
    int _count = 1;
    std::atomic<int> _pending{0};
    std::vector<int> _sizes;
    std::vector<std::unique_ptr<tbb::task_arena>> _arenas;
};

// A scheduled job, shared by its handles, its tasks and the jobs that wait for it.
struct Job {
    // Set before the job starts, read-only while it runs.
    std::function<void(int, int)> body;
    int count = 0;
    int grain = 1;
    int chunk = 1; // batches claimed at a time
    int shareCount = 0;
    std::unique_ptr<Share[]> shares;
    std::weak_ptr<Job> before; // the job this one waits for, if any; it lives at least until this one starts

    std::atomic<int> remaining{0}; // batches not yet run (or skipped after a failure)
    std::atomic<bool> started{false};
    std::atomic<bool> done{false};
    std::atomic<bool> failed{false};
    std::exception_ptr error; // what made the job fail; read once it has ended

    std::mutex thenMutex;                   // guards `then` and the end, as dependents see it
    std::vector<std::shared_ptr<Job>> then; // jobs that start when this one ends

    // The last holder may be a task that ran after the end: the body goes after every batch.
    ~Job() { Acquire(this); }
    Job() = default;
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;
};

void Join(Job& job);
void Start(const std::shared_ptr<Job>& job);
} // namespace

namespace Detail {
// What the handles share: the last copy to go waits for the job (its tasks may still hold it a little
// longer, but have nothing left to run).
struct JobState {
    explicit JobState(std::shared_ptr<Job> scheduled) : job(std::move(scheduled)) {}
    JobState(const JobState&) = delete;
    JobState& operator=(const JobState&) = delete;
    ~JobState() {
        // Also when no copy completed it: the job's arrays go soon after.
        if (job) {
            Join(*job);
            Acquire(job.get());
        }
    }
    std::shared_ptr<Job> job;
};
} // namespace Detail

namespace {
// The job's end: every batch has run or was skipped. Starts the jobs that waited for it.
void Finish(Job& job) {
    std::vector<std::shared_ptr<Job>> then;
    {
        const std::lock_guard lock(job.thenMutex);
        Release(&job);
        job.done.store(true, std::memory_order_release);
        then.swap(job.then);
    }
    Release(&job); // again after the unlock, which the sanitizer sees: the job's memory may go next
    for (const auto& next : then)
        Start(next);
}

// A job that cannot run because the job before it threw: it ends at once with the same error.
void Fail(Job& job, std::exception_ptr error) {
    job.error = std::move(error);
    job.failed.store(true, std::memory_order_release);
    job.remaining.store(0, std::memory_order_relaxed);
    Finish(job);
}

// Runs claimed chunks from one share until it is empty. After a batch has thrown, the rest are claimed but
// skipped, so that the count still reaches the end.
void Drain(Job& job, Share& share) {
    while (share.next.load(std::memory_order_relaxed) < share.end) {
        const int first = share.next.fetch_add(job.chunk, std::memory_order_relaxed);
        if (first >= share.end)
            break;
        const int last = std::min(first + job.chunk, share.end);
        if (!job.failed.load(std::memory_order_relaxed)) {
            // Released before the count goes down, so the thread that sees it reach the end has every batch.
            const SyncedSpan span(&job);
            try {
                for (int b = first; b != last; ++b) {
                    const int begin = b * job.grain;
                    job.body(begin, job.count - begin > job.grain ? begin + job.grain : job.count);
                }
            } catch (...) {
                if (!job.failed.exchange(true, std::memory_order_acq_rel))
                    job.error = std::current_exception();
            }
        }
        if (job.remaining.fetch_sub(last - first, std::memory_order_acq_rel) == last - first) {
            Acquire(&job); // every other run of batches, before the end is announced
            Finish(job);
        }
    }
}

// Claims from the share `home` first, then from the others. The batches are cut into one contiguous share
// per thread, as a fixed split would; threads that come late, or not at all, only leave their share to the
// others.
void Help(Job& job, int home) {
    for (int k = 0; k != job.shareCount; ++k)
        Drain(job, job.shares[static_cast<size_t>((home + k) % job.shareCount)]);
}

// Hands the job to the workers: one task per worker, each holding the job, so a task that runs after the
// job has ended (its worker woke late) finds nothing to do and touches nothing freed.
void Start(const std::shared_ptr<Job>& job) {
    if (const auto before = job->before.lock(); before && before->failed.load(std::memory_order_acquire)) {
        Acquire(before.get());
        Fail(*job, before->error);
        return;
    }
    Release(job.get());
    job->started.store(true, std::memory_order_release);
    Workers& workers = Workers::Get();
    int home = 0;
    for (int a = 0; a != workers.ArenaCount(); ++a)
        for (int t = 0; t != workers.ArenaSize(a) && home != job->shareCount; ++t, ++home)
            workers.Enqueue(a, [job, home] { Help(*job, home); });
}

// Takes part in the job until it has ended: first in the job it waits for, then in its own batches, then
// waits for the batches other threads still run. Nothing else runs meanwhile, so no job can end up waiting
// below one it waits for on the same stack.
void Join(Job& job) {
    if (job.done.load(std::memory_order_acquire))
        return;
    if (const auto before = job.before.lock())
        Join(*before);
    // Started (or failed, when the job before threw) by whichever thread ended the job before.
    while (!job.started.load(std::memory_order_acquire)) {
        if (job.done.load(std::memory_order_acquire))
            return;
        std::this_thread::yield();
    }
    Help(job, job.shareCount - 1);
    for (int spin = 0; !job.done.load(std::memory_order_acquire); ++spin)
        if (spin > 64)
            std::this_thread::yield();
}

void RethrowIfFailed(const Job& job) {
    if (job.failed.load(std::memory_order_acquire) && job.error)
        std::rethrow_exception(job.error);
}
} // namespace

JobHandle::JobHandle(std::shared_ptr<Detail::JobState> state) : _state(std::move(state)) {}
JobHandle::JobHandle(const JobHandle&) = default;
JobHandle::JobHandle(JobHandle&&) noexcept = default;
JobHandle& JobHandle::operator=(const JobHandle&) = default;
JobHandle& JobHandle::operator=(JobHandle&&) noexcept = default;
JobHandle::~JobHandle() = default;

void JobHandle::Complete() {
    if (!_state)
        return;
    Job& job = *_state->job;
    Join(job);
    Acquire(&job);
    RethrowIfFailed(job);
}

bool JobHandle::IsCompleted() const {
    if (!_state)
        return true;
    const Job& job = *_state->job;
    if (!job.done.load(std::memory_order_acquire))
        return false;
    Acquire(&job);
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
    auto job = std::make_shared<Job>();
    auto handle = std::make_shared<Detail::JobState>(job);
    if (count == 0) {
        dependsOn.Complete();
        job->started = true;
        job->done = true;
        return JobHandle(handle);
    }
    job->body = std::move(body);
    job->count = count;
    job->grain = std::max(1, batchSize);
    const int batches = (count - 1) / job->grain + 1;
    // A share per worker and one for the thread that completes the job.
    job->shareCount = std::min(batches, Workers::Get().Count() + 1);
    job->shares = std::make_unique<Share[]>(static_cast<size_t>(job->shareCount));
    for (int t = 0; t != job->shareCount; ++t) {
        Share& share = job->shares[static_cast<size_t>(t)];
        share.next.store(static_cast<int>(static_cast<long>(batches) * t / job->shareCount),
                         std::memory_order_relaxed);
        share.end = static_cast<int>(static_cast<long>(batches) * (t + 1) / job->shareCount);
    }
    // Claims of about an eighth of a share: few enough that claiming costs nothing against a batch of
    // nanosecond jobs, small enough that a thread which comes late still finds work and the last claim
    // keeps nobody waiting long.
    job->chunk = std::max(1, batches / (job->shareCount * 8));
    job->remaining.store(batches, std::memory_order_relaxed);

    if (dependsOn._state) {
        const std::shared_ptr<Job>& before = dependsOn._state->job;
        job->before = before;
        bool waits = false;
        {
            const std::lock_guard lock(before->thenMutex);
            waits = !before->done.load(std::memory_order_acquire);
            if (waits)
                before->then.push_back(job);
        }
        // After the unlock, which the sanitizer sees: whichever thread frees the job before (its last
        // holder, often a worker's task) acquires in ~Job, and so comes after this thread's use of it.
        Release(before.get());
        if (waits)
            return JobHandle(handle);
        Acquire(before.get());
    }
    Start(job);
    return JobHandle(handle);
}

int Jobs::WorkerCount() {
    return tbb::info::default_concurrency();
}

} // namespace Engine
