#pragma once

#include <memory>

namespace Engine {

namespace Detail {
struct JobState;
}

// A scheduled job. Complete() waits until every index has run (and rethrows what a job threw); a default
// handle is already complete. Copies share the job; the last copy to go waits for it.
// Complete from the thread that scheduled the job.
class JobHandle {
public:
    JobHandle() = default;
    explicit JobHandle(std::shared_ptr<Detail::JobState> state);
    // Out of line, so that every touch of the shared state is in Jobs.cpp (see there, on the sanitizer).
    JobHandle(const JobHandle&);
    JobHandle(JobHandle&&) noexcept;
    JobHandle& operator=(const JobHandle&);
    JobHandle& operator=(JobHandle&&) noexcept;
    ~JobHandle();

    void Complete();
    bool IsCompleted() const;

private:
    friend class Jobs; // a job that depends on this one
    std::shared_ptr<Detail::JobState> _state;
};

} // namespace Engine
