/*
 * Runs a SendPump against a scripted port and checks what leaves it, in which order, and what it
 * logs. A test pushes messages from its own thread while the pump, once started, hands them to
 * RecordingPort, which notes the accepted ones under a mutex and signals a condition variable.
 * WaitSent is where the two threads meet: it blocks until enough messages were accepted, so the
 * checks after it see a settled list. Readiness and the failure count are atomics, so a test can
 * change them while the pump runs.
 */
#include "device_link/SendPump.h"
#include "device_link/LogWait.h"
#include "engine/core/support/Log.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Nubix {
namespace {

using namespace std::chrono_literals;

// A connection stand-in: records what the pump publishes and answers each topic from a script (a
// topic's scripted results are used up in order, then it is sent).
class RecordingPort final : public PublishPort {
public:
    PublishResult Publish(const std::string& topic, const Payload& payload, bool needReady,
                          std::shared_ptr<MqttToken>*, std::string* error, bool) override {
        // The pump calls this on its own thread while the test scripts or reads results, so the
        // lists and the script share one mutex.
        std::lock_guard lock(_mutex);
        EXPECT_TRUE(needReady) << "queued messages must wait for the subscription";
        // Indexing creates an empty script for a topic without one, so such a topic is sent at the
        // first attempt.
        auto& script = _script[topic];
        if (!script.empty()) {
            // A scripted result returns before anything is recorded, so _sent holds accepted
            // messages only. With three Failed results, the fourth attempt is the first one
            // recorded.
            const PublishResult result = script.front();
            script.pop_front();
            *error = "scripted";
            return result;
        }
        _sent.push_back(topic);
        _payloads.push_back(payload);
        _changed.notify_all();
        return PublishResult::Sent;
    }
    bool IsReady() const override { return ready.load(); }
    bool Stopping() const override { return false; }
    int SocketFd() const override { return -1; }
    PublishCounts Counts() const override { return {0, 0, failed.load()}; }

    void Script(const std::string& topic, std::deque<PublishResult> results) {
        std::lock_guard lock(_mutex);
        _script[topic] = std::move(results);
    }
    // Waits for `count` messages sent; the marker of each test is its last message.
    std::vector<std::string> WaitSent(std::size_t count) {
        std::unique_lock lock(_mutex);
        // After 10 seconds the wait gives up and returns what has arrived, so a lost message shows
        // as a wrong list instead of a hanging test.
        _changed.wait_for(lock, 10s, [&] { return _sent.size() >= count; });
        return _sent;
    }
    std::vector<Payload> Payloads() {
        std::lock_guard lock(_mutex);
        return _payloads;
    }

    std::atomic<bool> ready{false};
    std::atomic<std::uint64_t> failed{0};

private:
    std::mutex _mutex;
    std::condition_variable _changed;
    std::map<std::string, std::deque<PublishResult>> _script;
    std::vector<std::string> _sent;
    std::vector<Payload> _payloads;
};

TEST(SendPumpTest, QueuedMessagesWaitForTheConnectionAndLeaveInOrder) {
    RecordingPort port;
    SendPump pump(port);
    pump.Start();
    for (const char* topic : {"t/1", "t/2", "t/3"})
        pump.Push(MessagePair(topic, std::nullopt));
    // Gives a pump that ignores readiness the time to send something; without the pause the count
    // of 3 could hold merely because the thread had not run yet.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(pump.Unsent(), 3u) << "nothing may leave before the connection is ready";
    port.ready = true;
    EXPECT_EQ(port.WaitSent(3), (std::vector<std::string>{"t/1", "t/2", "t/3"}));
    // An absent payload goes out as the no-payload byte.
    EXPECT_EQ(port.Payloads()[0], Payload{0});
}

struct FailureCase {
    const char* name;
    std::deque<PublishResult> results;
    std::vector<std::string> sent;
    // How many log lines may start with the failure text for the whole run of results, not per
    // attempt: three Failed results still expect 1.
    std::size_t warnings;
    const char* warning;
};

class SendPumpFailureTest : public ::testing::TestWithParam<FailureCase> {};

// Transient failures keep the message first in line, with one warning per run of failures; a message
// the client can never take is dropped, and the ones behind it still go.
TEST_P(SendPumpFailureTest, KeepsOrderAndWarnsOnce) {
    const FailureCase& c = GetParam();
    Engine::LogCapture capture;
    RecordingPort port;
    port.Script("t/bad", c.results);
    port.ready = true;
    SendPump pump(port);
    pump.Start();
    for (const char* topic : {"t/1", "t/bad", "t/2"})
        pump.Push(MessagePair(topic, std::nullopt));
    // t/2 is last in each list, so its arrival means t/bad was already sent or dropped and its
    // warnings can be counted.
    EXPECT_EQ(port.WaitSent(c.sent.size()), c.sent);
    EXPECT_EQ(LinkTest::LinesStartingWith(capture, "Could not publish t/bad").size(), c.warnings);
    if (c.warnings > 0) {
        EXPECT_TRUE(capture.Contains(std::string("Could not publish t/bad: scripted. ") + c.warning));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Results, SendPumpFailureTest,
    ::testing::Values(
        FailureCase{"Failed", {PublishResult::Failed, PublishResult::Failed, PublishResult::Failed},
                    {"t/1", "t/bad", "t/2"}, 1, "Retrying"},
        FailureCase{"BufferFull", {PublishResult::BufferFull, PublishResult::BufferFull}, {"t/1", "t/bad", "t/2"}, 0,
                    ""},
        FailureCase{"NotConnected", {PublishResult::NotConnected}, {"t/1", "t/bad", "t/2"}, 0, ""},
        FailureCase{"Rejected", {PublishResult::Rejected}, {"t/1", "t/2"}, 1, "Message dropped"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

TEST(SendPumpTest, PublishesTheClientDroppedAreReportedOnceWithTheirCount) {
    Engine::LogCapture capture;
    RecordingPort port;
    port.ready = true;
    SendPump pump(port);
    pump.Start();
    port.failed = 3;
    pump.Push(MessagePair("t/marker", std::nullopt));
    port.WaitSent(1);
    // The failure count is still 3 for this second message, so a pump that reported the total at
    // each message, not its growth, would log a second line.
    pump.Push(MessagePair("t/marker2", std::nullopt));
    port.WaitSent(2);
    EXPECT_EQ(LinkTest::LinesStartingWith(capture, "Messages that may not have reached the broker: ").size(), 1u);
    EXPECT_TRUE(capture.Contains("Messages that may not have reached the broker: 3 (the client held them when the "
                                 "connection dropped)"));
}

TEST(SendPumpTest, ClosingEndsTheThreadWithWhatIsQueuedUnsent) {
    RecordingPort port;
    SendPump pump(port);
    pump.Start();
    pump.Push(MessagePair("t/1", std::nullopt));
    pump.Close();
    // Readiness comes after Close, so a pump that emptied its queue while closing could now send
    // t/1; the count of 1 shows that it stays behind.
    port.ready = true;
    pump.Join();
    EXPECT_EQ(pump.Unsent(), 1u);
}

} // namespace
} // namespace Nubix
