/*
 * Exercises the connection side of MQTTHandler: retries with growing delays, sending without a
 * full connection, ending its threads promptly, and the queues in both directions. Local ports
 * that refuse or stay silent, and a broker that leaves the subscription unanswered, hold the
 * connect thread in a chosen state. Because the threads run on their own, tests wait for a log
 * line or a broker event before they check. The offline tests use a handler from CreateOffline and
 * drive it by hand through HandleMQTTMessage, Update and TakeQueuedMessages.
 */
#include "device_link/MQTTHandler.h"
#include "device_link/LogWait.h"
#include "device_link/LoopbackPort.h"
#include "device_link/StalledBroker.h"
#include "engine/core/support/Log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace Nubix {
namespace {

using namespace std::chrono_literals;
using LinkTest::LinesStartingWith;
using LinkTest::LoopbackPort;
using LinkTest::StartsWith;
using LinkTest::WaitForLine;
using LinkTest::WaitForLog;

using Clock = std::chrono::steady_clock;

// Ending a link must not wait out a connect attempt or a back-off delay; both last seconds.
constexpr auto Prompt = 2s;

// Waits for the warning instead of looking once, since the connect thread logs it at its own time.
bool HasWarningContaining(const Engine::LogCapture& capture, const std::string& part) {
    return WaitForLog(capture, [&](const auto& e) {
        return e.level == Engine::LogLevel::Warning && e.message.find(part) != std::string::npos;
    });
}

TEST(MQTTHandlerTransportTest, RefusedConnectIsRetriedWithDoublingDelays) {
    Engine::LogCapture capture;
    LoopbackPort closed(LoopbackPort::Mode::Closed);
    MQTTHandler link("127.0.0.1", closed.Port());
    const std::string prefix = "Could not connect to 127.0.0.1:" + std::to_string(closed.Port()) + ": ";
    ASSERT_TRUE(HasWarningContaining(capture, "Retrying in 2 s"));

    // The delays double from 0.5 s to 1 s to 2 s, so the warning waited for above is the third.
    // The thread now sits in the 2 s delay, which keeps the counts below steady.
    const auto warnings = LinesStartingWith(capture, prefix);
    ASSERT_EQ(warnings.size(), 3u);
    EXPECT_NE(warnings[0].find(". Retrying in 0.5 s"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[1].find(". Retrying in 1 s"), std::string::npos) << warnings[1];
    // The reason from the client sits between the address and the delay.
    EXPECT_GT(warnings[0].size(), prefix.size() + std::string(". Retrying in 0.5 s").size());
    EXPECT_EQ(capture.Count("Connecting"), 3u);
    EXPECT_FALSE(capture.Contains("Connected"));
    EXPECT_FALSE(link.IsConnected());
}

// A user who starts the broker after the game waits at most the cap, not half a minute.
TEST(MQTTHandlerTransportTest, BackOffStopsDoublingAtFiveSeconds) {
    Engine::LogCapture capture;
    LoopbackPort closed(LoopbackPort::Mode::Closed);
    MQTTHandler link("127.0.0.1", closed.Port());
    ASSERT_TRUE(WaitForLog(
        capture, [](const auto& e) { return e.message.find(". Retrying in 5 s") != std::string::npos; }, 20s));
    // The delays are 0.5, 1, 2 and 4 s; the next doubling would give 8 s and is cut to 5 s. That
    // makes this the fifth warning, reached after about 7.5 s of waiting, well inside the 20 s
    // limit.
    EXPECT_EQ(link.NextRetryDelay(), 5s);
    EXPECT_TRUE(LinesStartingWith(capture, "Could not connect").size() == 5u);
    EXPECT_FALSE(capture.Contains(Engine::LogLevel::Warning, "Retrying in 8 s"));
}

// The announcement request only informs: the connect thread asks again after it connects.
TEST(MQTTHandlerTransportTest, ImmediatePublishWithoutConnectionWarnsAndReturns) {
    Engine::LogCapture capture;
    LoopbackPort closed(LoopbackPort::Mode::Closed);
    MQTTHandler link("127.0.0.1", closed.Port());
    // Both sends return false, but they are logged differently: the announcement request as
    // information, any other message as a warning.
    EXPECT_FALSE(link.SendMessageImediate("nubix/all_devices/are_you_connected"));
    EXPECT_FALSE(
        link.SendMessageImediate("nubix/x/action/led_ring/set", Payload{1}, MQTTHandler::MaxDeliveryWait));
    // The connect thread may add its own warnings at any moment, so those are filtered out before
    // the exact comparison.
    std::vector<std::string> others;
    for (const auto& w : capture.Messages(Engine::LogLevel::Warning))
        if (!StartsWith(w, "Could not connect to "))
            others.push_back(w);
    EXPECT_EQ(others, std::vector<std::string>{
                          "Not connected to the broker, message not sent: nubix/x/action/led_ring/set"});
    EXPECT_TRUE(capture.Contains(
        Engine::LogLevel::Info,
        "Not connected to the broker, message not sent: nubix/all_devices/are_you_connected"));
}

// Between the broker's acceptance and its answer to the subscription the client is connected: a quit
// message published then must still go out, or the devices get neither it nor (after the clean
// disconnect) the will.
TEST(MQTTHandlerTransportTest, ImmediatePublishGoesOutWhileTheSubscriptionIsUnanswered) {
    Engine::LogCapture capture;
    LinkTest::StalledBroker broker;
    const std::string quit = "nubix/all_devices/reset_all_components/kestro_quit";
    // Kept outside the block because the handler is gone by the time the token is compared.
    std::string token;
    {
        MQTTHandler link("127.0.0.1", broker.Port());
        token = link.InstanceToken();
        // Marks the start of the tested window: the client has been accepted and has asked for its
        // subscription, which stays unanswered.
        ASSERT_TRUE(broker.WaitForSubscribe(10s));
        EXPECT_TRUE(link.SendMessageImediate(quit, std::nullopt, MQTTHandler::MaxDeliveryWait));
        EXPECT_TRUE(broker.WaitForPublish(quit, 5s));
        EXPECT_FALSE(link.IsConnected()) << "the subscription is never answered";
    }
    // The claim to the client id goes first, at once after the acceptance.
    const auto publishes = broker.Publishes();
    ASSERT_EQ(publishes.size(), 2u) << "nothing else, and no announcement before the subscription";
    EXPECT_EQ(publishes[0].topic, MQTTHandler::OwnerTopic);
    EXPECT_EQ(publishes[0].payload, token);
    EXPECT_EQ(publishes[1].topic, quit);
    // A message sent without a payload goes out as a single zero byte, not as an empty payload.
    EXPECT_EQ(publishes[1].payload, std::string(1, '\0'));
}

// How the link is ended, and where its connect thread is at that moment.
struct EndCase {
    const char* name;
    // A Silent port leaves the connect attempt hanging, while a Closed one refuses it and sends
    // the thread into its back-off delay.
    LoopbackPort::Mode port;
    // Waited for before ending: the connect thread is then inside an attempt or a back-off delay.
    const char* waitFor;
    // True ends the link with Abort, false with Shutdown.
    bool abort;
};

class MQTTHandlerEndTest : public ::testing::TestWithParam<EndCase> {};

TEST_P(MQTTHandlerEndTest, EndsPromptly) {
    const EndCase& c = GetParam();
    Engine::LogCapture capture;
    LoopbackPort port(c.port);
    auto link = std::make_unique<MQTTHandler>("127.0.0.1", port.Port());
    ASSERT_TRUE(
        WaitForLog(capture, [&](const auto& e) { return e.message.find(c.waitFor) != std::string::npos; }));

    // The clock starts only once the thread is in the wanted state and runs through the
    // destructor, so a join that waits out the attempt or the delay breaks the limit.
    const auto start = Clock::now();
    if (c.abort) {
        link->Abort();
        // Checked before the handler is destroyed: Abort itself must have brought both threads to
        // an end by the time it returns.
        EXPECT_TRUE(capture.Contains("Exiting connect thread"));
        EXPECT_TRUE(capture.Contains("Exiting send thread"));
    } else {
        link->Shutdown();
    }
    link.reset();
    EXPECT_LT(Clock::now() - start, Prompt);
    EXPECT_TRUE(capture.Contains("Exiting connect thread"));
    EXPECT_TRUE(capture.Contains("Exiting send thread"));
    // Only Shutdown logs this line. After an Abort the destructor must not log it either, since
    // the handler has been destroyed by now.
    EXPECT_EQ(capture.Contains("Shutting down MQTTHandler"), !c.abort);
}

// Combines both ways of ending with both places the connect thread can be. "Retrying in 2 s" is
// the third delay, long enough for the test to act while the thread is still inside it.
INSTANTIATE_TEST_SUITE_P(
    Moments, MQTTHandlerEndTest,
    ::testing::Values(EndCase{"AbortWhileConnecting", LoopbackPort::Mode::Silent, "Connecting", true},
                      EndCase{"ShutdownWhileConnecting", LoopbackPort::Mode::Silent, "Connecting", false},
                      EndCase{"AbortDuringBackOff", LoopbackPort::Mode::Closed, "Retrying in 2 s", true},
                      EndCase{"ShutdownDuringBackOff", LoopbackPort::Mode::Closed, "Retrying in 2 s", false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST(MQTTHandlerTransportTest, DestroyingRightAfterConstructionJoinsBothThreads) {
    Engine::LogCapture capture;
    LoopbackPort silent(LoopbackPort::Mode::Silent);
    { MQTTHandler link("127.0.0.1", silent.Port()); }
    // Exactly one exit line per thread shows that the destructor waited for both and that neither
    // ended twice.
    EXPECT_EQ(capture.Count("Exiting connect thread"), 1u);
    EXPECT_EQ(capture.Count("Exiting send thread"), 1u);
}

TEST(MQTTHandlerTransportTest, ShutdownReportsQueuedMessagesLeftUnsent) {
    Engine::LogCapture capture;
    LoopbackPort closed(LoopbackPort::Mode::Closed);
    MQTTHandler link("127.0.0.1", closed.Port());
    // Nothing accepts a connection on this port, so both messages are still queued when Shutdown
    // counts them.
    link.SendMessage("nubix/A1/action/led_ring/set_color_all_leds", Payload{1});
    link.SendMessage("nubix/A1/action/led_ring/set_intensity", Payload{2});
    link.Shutdown();
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Warning, "Shutting down with 2 queued messages unsent"));
}

TEST(MQTTHandlerOfflineTest, QueuedMessagesKeepTheirOrderAndPayloads) {
    auto link = MQTTHandler::CreateOffline();
    link->SendMessage("a", Payload{1, 2});
    link->SendMessage("b");
    link->SendMessage("c", Payload{});
    // Takes the messages out of the queue, so the second call at the end must return nothing.
    const auto queued = link->TakeQueuedMessages();
    ASSERT_EQ(queued.size(), 3u);
    EXPECT_EQ(queued[0].topic, "a");
    EXPECT_EQ(queued[0].payload, (Payload{1, 2}));
    EXPECT_EQ(queued[1].topic, "b");
    // No payload and an empty payload stay distinct in the queue: "b" holds no value, while "c"
    // holds an empty one.
    EXPECT_FALSE(queued[1].payload.has_value());
    EXPECT_EQ(queued[2].payload, Payload{});
    EXPECT_TRUE(link->TakeQueuedMessages().empty());
}

TEST(MQTTHandlerOfflineTest, MalformedAndUnknownTopicsAreLoggedAndDropped) {
    struct Case {
        std::string topic;
        Engine::LogLevel level;
        std::string line; // empty: dropped without a log
    };
    // A topic needs at least the root, a type and one more level; with fewer it is invalid. A
    // foreign root is ignored without a log, and since the comparison minds case, "Nubix" counts
    // as foreign. An unknown type under the right root is reported, even when it is empty.
    const std::vector<Case> cases = {
        {"nubix/connected", Engine::LogLevel::Warning, "Invalid message: nubix/connected"},
        {"nubix", Engine::LogLevel::Warning, "Invalid message: nubix"},
        {"", Engine::LogLevel::Warning, "Invalid message: "},
        {"other/connected/A1", Engine::LogLevel::Info, ""},
        {"Nubix/connected/A1", Engine::LogLevel::Info, ""},
        {"nubix/status/A1", Engine::LogLevel::Info, "Unknown message type: status"},
        {"nubix/Connected/A1/pocket", Engine::LogLevel::Info, "Unknown message type: Connected"},
        {"nubix//A1", Engine::LogLevel::Info, "Unknown message type: "},
    };
    auto link = MQTTHandler::CreateOffline();
    for (const auto& c : cases) {
        // A fresh capture for each case, so lines from an earlier topic cannot satisfy or spoil
        // the check.
        Engine::LogCapture capture;
        link->HandleMQTTMessage(c.topic, Payload{});
        link->Update();
        const auto dropped = LinesStartingWith(capture, "Invalid message: ");
        const auto unknown = LinesStartingWith(capture, "Unknown message type: ");
        if (c.line.empty()) {
            EXPECT_TRUE(dropped.empty() && unknown.empty()) << c.topic;
        } else {
            // Exactly one line of either sort, so a topic is not reported as both invalid and
            // unknown.
            EXPECT_EQ(dropped.size() + unknown.size(), 1u) << c.topic;
            EXPECT_TRUE(capture.Contains(c.level, c.line)) << c.topic;
        }
    }
}

TEST(MQTTHandlerOfflineTest, OneUpdateDispatchesEverythingWaiting) {
    // The 500 types run from kind0 to kind499, so each message would log a line of its own and the
    // last one can be recognised.
    auto link = MQTTHandler::CreateOffline();
    Engine::LogCapture capture;
    for (int i = 0; i < 500; ++i)
        link->HandleMQTTMessage("nubix/kind" + std::to_string(i) + "/A1", Payload{});
    link->Update();
    // Brings pending log output into the capture before the lines are counted.
    Engine::Log::Flush();
    // The log writes the first lines of a burst and counts the rest, down to the last message.
    EXPECT_EQ(LinesStartingWith(capture, "Unknown message type: ").size(),
              static_cast<std::size_t>(Engine::Log::FoldAfter));
    // The summary counts the lines left out, 500 less FoldAfter, and quotes the newest of them.
    // Seeing kind499 there proves that the single Update reached the end of the queue.
    EXPECT_EQ(capture.Messages().back(), fmt::format("\u2026 {} similar lines in the last second: Unknown "
                                                     "message type: kind499",
                                                     500 - Engine::Log::FoldAfter));
    capture.Clear();
    // A second Update has nothing left to dispatch and must stay silent.
    link->Update();
    EXPECT_TRUE(capture.Messages().empty());
}

} // namespace
} // namespace Nubix
