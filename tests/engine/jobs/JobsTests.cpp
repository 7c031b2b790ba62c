#include "engine/jobs/Jobs.h"
#include "engine/jobs/NativeArray.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace Engine;

namespace {

TEST(Jobs, ParallelForRunsEveryIndexExactlyOnce) {
    for (int count : {0, 1, 7, 255, 256, 257, 10000}) {
        for (int batch : {0, 1, 3, 256, 100000}) {
            auto hits = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(count) + 1);
            JobHandle handle =
                Jobs::ScheduleParallelFor(count, batch, [&](int i) { hits[static_cast<size_t>(i)]++; });
            handle.Complete();
            EXPECT_TRUE(handle.IsCompleted());
            for (int i = 0; i < count; ++i)
                ASSERT_EQ(hits[static_cast<size_t>(i)].load(), 1)
                    << "count " << count << " batch " << batch << " index " << i;
        }
    }
}

// Batches start on a multiple of the batch size and end at the next one (or the count), even when a worker
// takes several at once: jobs rely on that to keep neighbouring batches off each other's cache lines.
TEST(Jobs, BatchesAreWholeAndAligned) {
    for (int count : {1, 255, 256, 257, 100000}) {
        for (int batch : {1, 3, 256}) {
            auto starts = std::make_unique<std::atomic<int>[]>(static_cast<size_t>(count));
            std::atomic<int> misplaced{0};
            Jobs::ScheduleBatches(count, batch, [&](int begin, int end) {
                const int expectedEnd = begin + batch < count ? begin + batch : count;
                if (begin % batch != 0 || end != expectedEnd)
                    ++misplaced;
                else
                    starts[static_cast<size_t>(begin)]++;
            }).Complete();
            EXPECT_EQ(misplaced.load(), 0) << "count " << count << " batch " << batch;
            for (int begin = 0; begin < count; begin += batch)
                ASSERT_EQ(starts[static_cast<size_t>(begin)].load(), 1)
                    << "count " << count << " batch " << batch << " begin " << begin;
        }
    }
}

// A struct job over native arrays, as game code writes them: each index reads its input and writes its slot.
struct SquareJob {
    const NativeArray<int>* input;
    NativeArray<int>* output;
    void Execute(int index) const { (*output)[index] = (*input)[index] * (*input)[index]; }
};

TEST(Jobs, StructJobsAndDependencies) {
    NativeArray<int> input(1000, Allocator::Persistent);
    NativeArray<int> squares(1000, Allocator::Persistent);
    NativeArray<int> sums(1000, Allocator::Persistent);
    JobHandle fill = Jobs::ScheduleParallelFor(1000, 64, [&](int i) { input[i] = i; });
    JobHandle square = Jobs::Schedule(SquareJob{&input, &squares}, 1000, 16, fill);
    JobHandle sum = Jobs::ScheduleParallelFor(
        1000, 128, [&](int i) { sums[i] = squares[i] + input[i]; }, square);
    sum.Complete();
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ(sums[i], i * i + i);
    fill.Complete(); // completing twice is harmless
    square.Complete();
}

// Chains of dependent jobs, many times over: a thread waiting inside one job must not start a later job that
// waits for the first (both on its stack, neither can finish); a scheduler that let it hung here now and
// then.
TEST(Jobs, DependentJobsNeverWaitForEachOtherOnOneThread) {
    NativeArray<int> a(512, Allocator::Persistent), b(512, Allocator::Persistent),
        c(512, Allocator::Persistent);
    for (int round = 0; round < 300; ++round) {
        JobHandle first = Jobs::ScheduleParallelFor(512, 16, [&](int i) { a[i] = i + round; });
        JobHandle second = Jobs::ScheduleParallelFor(
            512, 16, [&](int i) { b[i] = a[i] * 2; }, first);
        JobHandle third = Jobs::ScheduleParallelFor(
            512, 16, [&](int i) { c[i] = b[i] + 1; }, second);
        third.Complete();
        ASSERT_EQ(c[511], (511 + round) * 2 + 1) << "round " << round;
    }
}

TEST(Jobs, CompleteRethrowsWhatAJobThrew) {
    JobHandle handle = Jobs::ScheduleParallelFor(100, 10, [](int i) {
        if (i == 42)
            throw std::runtime_error("index 42 failed");
    });
    EXPECT_THROW(handle.Complete(), std::runtime_error);
}

// A job after one that threw never runs its batches and ends with the same error, whether the first had
// ended when the second was scheduled or not.
TEST(Jobs, AJobAfterOneThatThrewFailsWithItsError) {
    for (bool firstEndsBefore : {false, true}) {
        std::atomic<int> ranAfter{0};
        JobHandle first = Jobs::ScheduleParallelFor(1000, 10, [](int i) {
            if (i == 500)
                throw std::invalid_argument("index 500 failed");
        });
        if (firstEndsBefore) {
            EXPECT_THROW(first.Complete(), std::invalid_argument);
        }
        JobHandle second = Jobs::ScheduleParallelFor(
            100, 10, [&](int) { ++ranAfter; }, first);
        JobHandle third = Jobs::ScheduleParallelFor(
            100, 10, [&](int) { ++ranAfter; }, second);
        EXPECT_THROW(third.Complete(), std::invalid_argument) << "first ends before: " << firstEndsBefore;
        EXPECT_TRUE(second.IsCompleted());
        EXPECT_THROW(second.Complete(), std::invalid_argument);
        EXPECT_THROW(first.Complete(), std::invalid_argument);
        EXPECT_EQ(ranAfter.load(), 0);
    }
}

// Letting the last handle go waits for the job: its arrays may go right after.
TEST(Jobs, DroppingTheLastHandleWaitsForTheJob) {
    for (int round = 0; round < 50; ++round) {
        NativeArray<int> values(4096, Allocator::Persistent);
        {
            JobHandle handle = Jobs::ScheduleParallelFor(4096, 64, [&](int i) { values[i] = i + round; });
            JobHandle copy = handle;
        }
        for (int i = 0; i < 4096; i += 97)
            ASSERT_EQ(values[i], i + round) << "round " << round;
    }
}

// A batch may schedule and complete a job of its own, on every worker at once, without a hang.
TEST(Jobs, BatchesMayRunJobsOfTheirOwn) {
    NativeArray<int> sums(64, Allocator::Persistent);
    Jobs::ScheduleParallelFor(64, 1, [&](int outer) {
        NativeArray<int> inner(512, Allocator::Persistent);
        Jobs::ScheduleParallelFor(512, 16, [&](int i) { inner[i] = outer + i; }).Complete();
        int sum = 0;
        for (int v : inner)
            sum += v;
        sums[outer] = sum;
    }).Complete();
    for (int outer = 0; outer < 64; ++outer)
        ASSERT_EQ(sums[outer], 512 * outer + 511 * 512 / 2) << "outer " << outer;
}

TEST(Jobs, DefaultHandleIsComplete) {
    JobHandle none;
    EXPECT_TRUE(none.IsCompleted());
    none.Complete();
    EXPECT_GE(Jobs::WorkerCount(), 1);
}

TEST(NativeArrays, ZeroFilledPersistentArraysAreCountedUntilReleased) {
    const long before = NativeArray<int>::LivePersistentAllocations();
    {
        NativeArray<double> values(33, Allocator::Persistent);
        EXPECT_TRUE(values.IsCreated());
        EXPECT_EQ(values.Length(), 33);
        for (double v : values)
            EXPECT_EQ(v, 0.0);
        EXPECT_EQ(NativeArray<int>::LivePersistentAllocations(), before + 1);

        NativeArray<double> moved = std::move(values);
        EXPECT_FALSE(values.IsCreated());
        EXPECT_EQ(moved.Length(), 33);
        EXPECT_EQ(NativeArray<int>::LivePersistentAllocations(), before + 1);
        moved.Dispose();
        moved.Dispose();
        EXPECT_FALSE(moved.IsCreated());
        EXPECT_EQ(NativeArray<int>::LivePersistentAllocations(), before);

        NativeArray<int> temp(4, Allocator::TempJob);
        NativeArray<int> empty(0, Allocator::Persistent);
        EXPECT_TRUE(empty.IsCreated());
        EXPECT_EQ(NativeArray<int>::LivePersistentAllocations(), before + 1);
    }
    EXPECT_EQ(NativeArray<int>::LivePersistentAllocations(), before) << "destructors release";

    NativeArray<int> values(5, Allocator::Persistent);
    values[4] = 9;
    auto view = values.AsReadOnly(5);
    EXPECT_EQ(view.Length(), 5);
    EXPECT_EQ(view[4], 9);
}

} // namespace
