#include "engine/core/support/ClosableQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Engine::ClosableQueue;

// Long enough that a consumer still waiting at the end of a test means the close did not wake it: the
// test then hangs and the runner's time-out fails it. Nothing here waits for this time to pass.
constexpr auto Forever = std::chrono::hours(1);

void WaitUntilWaiting(const ClosableQueue<int>& queue, int consumers) {
    while (queue.WaitingConsumers() < consumers)
        std::this_thread::yield();
}

TEST(ClosableQueue, CloseWakesEveryConsumerWaitingInPopFor) {
    constexpr int Consumers = 3;
    ClosableQueue<int> queue;
    std::vector<std::future<std::optional<int>>> results;
    for (int i = 0; i < Consumers; ++i)
        results.push_back(std::async(std::launch::async, [&] { return queue.PopFor(Forever); }));
    WaitUntilWaiting(queue, Consumers);

    queue.Close();
    for (auto& result : results)
        EXPECT_EQ(result.get(), std::nullopt);
    EXPECT_EQ(queue.WaitingConsumers(), 0);
}

TEST(ClosableQueue, PushWakesAWaitingConsumerWithTheValue) {
    ClosableQueue<int> queue;
    auto result = std::async(std::launch::async, [&] { return queue.PopFor(Forever); });
    WaitUntilWaiting(queue, 1);
    EXPECT_TRUE(queue.Push(7));
    EXPECT_EQ(result.get(), 7);
}

// The producer pushes and closes while the consumer drains with PopFor: every value pushed before the
// close arrives, in order, and the consumer then sees the close.
TEST(ClosableQueue, NothingPushedBeforeTheCloseIsLost) {
    constexpr int Count = 20000;
    ClosableQueue<int> queue;
    std::thread producer([&] {
        for (int i = 0; i < Count; ++i)
            ASSERT_TRUE(queue.Push(i));
        queue.Close();
        EXPECT_FALSE(queue.Push(Count)) << "a push after the close is refused";
    });
    std::vector<int> received;
    while (auto value = queue.PopFor(Forever))
        received.push_back(*value);
    producer.join();

    ASSERT_EQ(received.size(), static_cast<std::size_t>(Count));
    for (int i = 0; i < Count; ++i)
        ASSERT_EQ(received[static_cast<std::size_t>(i)], i);
    EXPECT_TRUE(queue.IsClosed());
}

TEST(ClosableQueue, AClosedQueueStillHandsOutWhatItHoldsThenReturnsAtOnce) {
    ClosableQueue<int> queue;
    queue.Push(1);
    queue.Push(2);
    queue.Close();
    queue.PushFront(0); // a consumer putting back what it could not finish
    EXPECT_EQ(queue.PopFor(Forever), 0);
    EXPECT_EQ(queue.TryPop(), 1);
    EXPECT_EQ(queue.PopFor(Forever), 2);
    EXPECT_EQ(queue.PopFor(Forever), std::nullopt);
}

} // namespace
