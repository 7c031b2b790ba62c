#include "device_link/MQTTHandler.h"
#include "device_link/LogWait.h"
#include "device_link/LoopbackPort.h"
#include "engine/core/support/Log.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace Nubix {
namespace {

using namespace std::chrono_literals;
using LinkTest::LinesStartingWith;
using LinkTest::StartsWith;
using LinkTest::WaitForLine;
using LinkTest::WaitForLog;

const std::string NoPayloadByte(1, '\0');
constexpr auto Long = 30s;

std::vector<std::string> PayloadsOf(const std::vector<::Testing::ProbeMessage>& messages,
                                    const std::string& prefix) {
    std::vector<std::string> payloads;
    for (const auto& m : messages)
        if (StartsWith(m.topic, prefix))
            payloads.push_back(m.payload);
    return payloads;
}

std::vector<std::string> Numbered(int count) {
    std::vector<std::string> texts;
    for (int i = 0; i < count; ++i)
        texts.push_back(std::to_string(i));
    return texts;
}

Payload Bytes(const std::string& text) {
    return Payload(text.begin(), text.end());
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout = Long) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class MQTTHandlerBrokerTest : public ::testing::Test {
protected:
    void StartLink(int clientBufferSize = MQTTHandler::ClientBufferSize) {
        link = std::make_unique<MQTTHandler>(broker.Host(), broker.Port(), clientBufferSize);
    }
    void StartConnectedLink(int clientBufferSize = MQTTHandler::ClientBufferSize) {
        StartLink(clientBufferSize);
        ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); })) << "link did not connect";
    }
    std::unique_ptr<::Testing::MqttProbe> Probe(const std::string& filter = "#") {
        auto probe = std::make_unique<::Testing::MqttProbe>(broker.Port());
        probe->Subscribe(filter);
        return probe;
    }
    // The probe must be subscribed to `prefix` only: counting everything it holds keeps each check cheap.
    bool WaitForCount(::Testing::MqttProbe& probe, std::size_t count) {
        return probe.WaitFor([&](const auto& messages) { return messages.size() >= count; }, Long);
    }

    // Declared first: outlives the link, so the link's last lines are captured too.
    Engine::LogCapture capture;
    ::Testing::MosquittoBroker broker;
    std::unique_ptr<MQTTHandler> link;
};

TEST_F(MQTTHandlerBrokerTest, ConnectsSubscribesAndAnnounces) {
    auto probe = Probe();
    StartLink();
    ASSERT_TRUE(probe->WaitForTopic(MQTTHandler::AnnounceTopic, Long));

    const auto all = capture.Messages();
    std::vector<std::string> connectLines;
    for (const auto& m : all) {
        if (m == "Starting connect thread" || m == "Creating client" || m == "Connecting" || m == "Connected")
            connectLines.push_back(m);
    }
    EXPECT_EQ(connectLines, (std::vector<std::string>{"Starting connect thread", "Creating client",
                                                      "Connecting", "Connected"}));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Starting send thread"));
    EXPECT_EQ(PayloadsOf(probe->Messages(), MQTTHandler::AnnounceTopic),
              std::vector<std::string>{NoPayloadByte});
    EXPECT_TRUE(capture.Messages(Engine::LogLevel::Warning).empty());

    // The announcement follows the subscription: an answer to it reaches the link. Topics outside the
    // three filters are published first, so they would have arrived before the last one.
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    for (const std::string topic :
         {"nubix/other/A1/x", "other/connected/A1", "nubix/connected", "nubix/connected/A1",
          "nubix/disconnected/A1", "nubix/device_message/A1/ping_ack"}) {
        probe->Publish(topic, "x");
    }
    ASSERT_TRUE(WaitForLine(capture, "Received: nubix/device_message/A1/ping_ack"));
    EXPECT_EQ(LinesStartingWith(capture, "Received: "),
              (std::vector<std::string>{"Received: nubix/connected", "Received: nubix/connected/A1",
                                        "Received: nubix/disconnected/A1",
                                        "Received: nubix/device_message/A1/ping_ack"}));

    // QoS 0 without retain: a subscriber that comes later gets nothing but the link's claim to its client
    // id. The broker sends retained messages while it handles the subscription, so they would arrive
    // before the probe's marker.
    ::Testing::MqttProbe late(broker.Port());
    late.Subscribe("#");
    ASSERT_TRUE(late.Sync(Long));
    const auto retained = late.Messages();
    ASSERT_EQ(retained.size(), 1u);
    EXPECT_EQ(retained[0].topic, MQTTHandler::OwnerTopic);
    EXPECT_EQ(retained[0].payload, link->InstanceToken());
    EXPECT_TRUE(link->ClaimConfirmed());
}

// A payload above the limit never reaches the incoming queue; one at the limit does.
TEST_F(MQTTHandlerBrokerTest, OversizedPayloadsAreRefusedWithAWarningNamingTheTopic) {
    StartConnectedLink();
    auto probe = Probe("nubix/device_message/#");
    const std::string atLimit(MQTTHandler::MaxIncomingPayload, 'x');
    probe->Publish("nubix/device_message/BIG/ping_ack", atLimit + "x");
    probe->Publish("nubix/device_message/HUGE/ping_ack", std::string(1 << 20, 'x'));
    probe->Publish("nubix/device_message/EDGE/ping_ack", atLimit);
    probe->Publish("nubix/device_message/MARK/ping_ack", "x");
    ASSERT_TRUE(WaitForLine(capture, "Received: nubix/device_message/MARK/ping_ack"));
    EXPECT_EQ(LinesStartingWith(capture, "Received: "),
              (std::vector<std::string>{"Received: nubix/device_message/EDGE/ping_ack",
                                        "Received: nubix/device_message/MARK/ping_ack"}));
    const auto refused = LinesStartingWith(capture, "Refused a message of ");
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_TRUE(StartsWith(refused[0], "Refused a message of 65537 bytes on nubix/device_message/BIG/ping_ack: "))
        << refused[0];
    EXPECT_NE(refused[0].find("message_size_limit"), std::string::npos) << "the warning names the fix";
    EXPECT_TRUE(StartsWith(refused[1], "Refused a message of 1048576 bytes on nubix/device_message/HUGE/"));
}

// The broker publishes the will when the link's process ends without disconnecting.
class MQTTHandlerWillTest : public ::testing::TestWithParam<bool> {};

TEST_P(MQTTHandlerWillTest, WillIsPublishedWhenTheProcessDies) {
    const bool killed = GetParam();
    ::Testing::MosquittoBroker broker;
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    // Forked before this process starts any thread of its own.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Engine::Log::SetConsoleEnabled(false);
        ::close(ready[0]);
        auto* link = new MQTTHandler(broker.Host(), broker.Port());
        while (!link->IsConnected())
            std::this_thread::sleep_for(5ms);
        const char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        if (!killed)
            ::_exit(0);
        while (true)
            ::pause();
    }
    ::close(ready[1]);
    ::Testing::MqttProbe probe(broker.Port());
    probe.Subscribe(MQTTHandler::WillTopic);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "child link did not connect";
    ::close(ready[0]);
    if (killed)
        ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);

    ASSERT_TRUE(probe.WaitForTopic(MQTTHandler::WillTopic, Long));
    EXPECT_EQ(PayloadsOf(probe.Messages(), MQTTHandler::WillTopic), std::vector<std::string>{"mqtt_broker"});
}

INSTANTIATE_TEST_SUITE_P(ExitAndKill, MQTTHandlerWillTest, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Killed" : "Exited"; });

TEST_F(MQTTHandlerBrokerTest, PublishesFromThreeThreadsAreAllDelivered) {
    constexpr int PerThread = 5000;
    auto probe = Probe("load/#");
    StartConnectedLink();

    // The send thread publishes the queued stream while the main thread and a third thread publish
    // at once, as the main and connect threads do.
    std::thread other([&] {
        for (int i = 0; i < PerThread; ++i)
            link->SendMessageImediate("load/other", Bytes(std::to_string(i)));
    });
    for (int i = 0; i < PerThread; ++i) {
        link->SendMessage("load/queued", Bytes(std::to_string(i)));
        link->SendMessageImediate("load/main", Bytes(std::to_string(i)));
    }
    other.join();

    ASSERT_TRUE(WaitForCount(*probe, 3 * PerThread))
        << PayloadsOf(probe->Messages(), "load/").size() << " of " << 3 * PerThread;
    const auto messages = probe->Messages();
    for (const std::string topic : {"load/queued", "load/main", "load/other"}) {
        EXPECT_EQ(PayloadsOf(messages, topic), Numbered(PerThread)) << topic;
    }
    EXPECT_TRUE(capture.Messages(Engine::LogLevel::Warning).empty());
}

// A burst far beyond the client's buffer: refused publishes wait their turn, none is lost or reordered.
class MQTTHandlerBurstTest : public MQTTHandlerBrokerTest, public ::testing::WithParamInterface<int> {};

TEST_P(MQTTHandlerBurstTest, BurstArrivesCompleteAndInOrder) {
    constexpr int Burst = 20000;
    auto probe = Probe("burst/#");
    StartConnectedLink(GetParam());
    for (int i = 0; i < Burst; ++i)
        link->SendMessage("burst/" + std::to_string(i % 7), Bytes(std::to_string(i)));

    ASSERT_TRUE(WaitForCount(*probe, Burst)) << PayloadsOf(probe->Messages(), "burst/").size();
    EXPECT_EQ(PayloadsOf(probe->Messages(), "burst/"), Numbered(Burst));
}

INSTANTIATE_TEST_SUITE_P(ClientBuffers, MQTTHandlerBurstTest,
                         ::testing::Values(MQTTHandler::ClientBufferSize, 100),
                         [](const auto& p) { return "Buffer" + std::to_string(p.param); });

TEST_F(MQTTHandlerBrokerTest, MessagesQueuedBeforeTheConnectionLeaveInOrder) {
    broker.Stop();
    StartLink();
    link->SendMessage("queued/a", Bytes("1"));
    link->SendMessage("queued/b");
    link->SendMessage("queued/a", Bytes("3"));
    // After the second failed attempt the next one is 1 s away: time to start the broker and a probe.
    ASSERT_TRUE(WaitForLog(
        capture, [](const auto& e) { return e.message.find("Retrying in 1 s") != std::string::npos; }, Long));
    broker.Start();
    auto probe = Probe("queued/#");

    ASSERT_TRUE(WaitForCount(*probe, 3));
    const auto messages = probe->Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].topic, "queued/a");
    EXPECT_EQ(messages[0].payload, "1");
    EXPECT_EQ(messages[1].topic, "queued/b");
    EXPECT_EQ(messages[1].payload, NoPayloadByte);
    EXPECT_EQ(messages[2].payload, "3");
}

TEST_F(MQTTHandlerBrokerTest, BrokerRestartReconnectsResubscribesAndAnnouncesAgain) {
    StartConnectedLink();
    broker.Stop();
    ASSERT_TRUE(WaitForLog(capture, [&](const auto& e) {
        return e.level == Engine::LogLevel::Warning &&
               StartsWith(e.message, "Lost connection to 127.0.0.1:" + std::to_string(broker.Port()) + ": ");
    }));
    EXPECT_FALSE(link->IsConnected());
    // Queued during the outage: waits for the new connection.
    link->SendMessage("outage/x", Bytes("kept"));
    ASSERT_TRUE(WaitForLog(
        capture, [](const auto& e) { return e.message.find("Retrying in 1 s") != std::string::npos; }, Long));
    broker.Start();
    auto probe = Probe();

    ASSERT_TRUE(probe->WaitForTopic(MQTTHandler::AnnounceTopic, Long));
    ASSERT_TRUE(probe->WaitForTopic("outage/x", Long));
    EXPECT_EQ(capture.Count("Connected"), 2u);
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    probe->Publish("nubix/connected/B2/pocket/p2", "");
    EXPECT_TRUE(WaitForLine(capture, "Received: nubix/connected/B2/pocket/p2"));
}

TEST_F(MQTTHandlerBrokerTest, QuitMessageLeavesBeforeTheDisconnect) {
    auto probe = Probe();
    StartConnectedLink();
    const std::string quit = "nubix/all_devices/reset_all_components/kestro_quit";
    EXPECT_TRUE(link->SendMessageImediate(quit, std::nullopt, MQTTHandler::MaxDeliveryWait));
    link->Shutdown();
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Shutting down MQTTHandler"));
    // Queued after Shutdown: never published.
    link->SendMessage("after/shutdown");
    EXPECT_FALSE(link->SendMessageImediate("after/immediate"));
    link.reset();

    ASSERT_TRUE(probe->WaitForTopic(quit, Long));
    // Everything the link published, and its will if the broker sent one, came before the marker.
    ASSERT_TRUE(broker.WaitClientGone(MQTTHandler::ClientId, Long));
    ASSERT_TRUE(probe->Sync(Long));
    const auto messages = probe->Messages();
    EXPECT_EQ(PayloadsOf(messages, quit), std::vector<std::string>{NoPayloadByte});
    // A clean disconnect: no will.
    EXPECT_EQ(probe->Count(MQTTHandler::WillTopic), 0u);
    EXPECT_EQ(PayloadsOf(messages, "after/").size(), 0u);
    // Nor does it leave its claim to the id behind.
    ::Testing::MqttProbe late(broker.Port());
    late.Subscribe("#");
    ASSERT_TRUE(late.Sync(Long));
    EXPECT_TRUE(late.Messages().empty());
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Exiting send thread"));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Exiting connect thread"));
}

TEST_F(MQTTHandlerBrokerTest, DestroyingWithoutShutdownDisconnectsCleanly) {
    auto probe = Probe();
    StartConnectedLink();
    link->SendMessage("last/x", Bytes("1"));
    ASSERT_TRUE(probe->WaitForTopic("last/x", Long));
    link.reset();
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Shutting down MQTTHandler"));
    ASSERT_TRUE(broker.WaitClientGone(MQTTHandler::ClientId, Long));
    ASSERT_TRUE(probe->Sync(Long));
    EXPECT_EQ(probe->Count(MQTTHandler::WillTopic), 0u);
}

TEST_F(MQTTHandlerBrokerTest, UnpublishableTopicIsDroppedWithAWarningAndTheRestGoOut) {
    auto probe = Probe("topics/#");
    StartConnectedLink();
    // The broker would close the connection for a wildcard in a published topic.
    const std::vector<std::string> invalid{"topics/#", "topics/+/x", "", std::string("topics/\0", 8),
                                           "topics/\xff"};
    // As the log shows them: bytes that could act on a terminal escaped.
    const std::vector<std::string> shown{"topics/#", "topics/+/x", "", "topics/\\x00", "topics/\\xff"};
    EXPECT_FALSE(link->SendMessageImediate("topics/+"));
    link->SendMessage("topics/a", Bytes("1"));
    for (const auto& topic : invalid)
        link->SendMessage(topic, Bytes("2"));
    link->SendMessage("topics/b", Bytes("3"));
    ASSERT_TRUE(WaitForCount(*probe, 2));
    EXPECT_EQ(PayloadsOf(probe->Messages(), "topics/"), (std::vector<std::string>{"1", "3"}));
    const auto warnings = capture.Messages(Engine::LogLevel::Warning);
    ASSERT_EQ(warnings.size(), invalid.size() + 1);
    EXPECT_EQ(warnings[0], "Could not publish topics/+: invalid topic");
    for (std::size_t i = 0; i < invalid.size(); ++i) {
        EXPECT_EQ(warnings[i + 1], "Could not publish " + shown[i] + ": invalid topic. Message dropped");
    }
    EXPECT_EQ(capture.Count("Connected"), 1u);
}

TEST_F(MQTTHandlerBrokerTest, AbortEndsAConnectedLinkWithoutTheShutdownStep) {
    StartConnectedLink();
    link->Abort();
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Exiting send thread"));
    EXPECT_TRUE(capture.Contains(Engine::LogLevel::Info, "Exiting connect thread"));
    EXPECT_FALSE(capture.Contains("Shutting down MQTTHandler"));
    EXPECT_FALSE(link->IsConnected());
    link.reset();
    EXPECT_FALSE(capture.Contains("Shutting down MQTTHandler"));
}

// Each connect under the same id makes the broker close the other connection and publish its will,
// which resets every device. The instance whose claim to the id the broker recorded last keeps the link;
// the other reads that claim after its next connect, waits for the keeper to take the connection back,
// and gives up.
struct SameIdCase {
    const char* name;
    // The first link is connected, its claim shown back, before the second starts: the second is newer.
    bool firstSettled;
};

class MQTTHandlerSameIdTest : public MQTTHandlerBrokerTest,
                              public ::testing::WithParamInterface<SameIdCase> {};

TEST_P(MQTTHandlerSameIdTest, TheNewestClaimKeepsTheLinkForAFewWills) {
    const SameIdCase& param = GetParam();
    auto wills = Probe(MQTTHandler::WillTopic);
    wills->Subscribe("marker/#");
    std::unique_ptr<MQTTHandler> second;
    if (param.firstSettled) {
        StartConnectedLink();
        ASSERT_TRUE(WaitUntil([&] { return link->ClaimConfirmed(); }));
    } else {
        StartLink();
    }
    second = std::make_unique<MQTTHandler>(broker.Host(), broker.Port());
    ASSERT_TRUE(WaitUntil([&] { return link->HasGivenUp() || second->HasGivenUp(); }))
        << ::testing::PrintToString(capture.Messages(Engine::LogLevel::Warning));
    MQTTHandler& keeper = link->HasGivenUp() ? *second : *link;
    if (param.firstSettled) {
        EXPECT_TRUE(link->HasGivenUp()) << "the newer instance keeps the link";
    }
    ASSERT_TRUE(WaitUntil([&] { return keeper.IsConnected(); }))
        << ::testing::PrintToString(capture.Messages(Engine::LogLevel::Warning));
    EXPECT_FALSE(keeper.HasGivenUp());

    // The record at the broker names the keeper.
    ::Testing::MqttProbe record(broker.Port());
    record.Subscribe(MQTTHandler::OwnerTopic);
    ASSERT_TRUE(record.Sync(Long));
    EXPECT_EQ(PayloadsOf(record.Messages(), MQTTHandler::OwnerTopic),
              std::vector<std::string>{keeper.InstanceToken()});

    const auto errors = capture.Messages(Engine::LogLevel::Error);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(StartsWith(errors[0], "Stopped reconnecting to 127.0.0.1:" + std::to_string(broker.Port()) +
                                          ": the connection was taken over. Another client with the id "
                                          "Kestro_Client"))
        << errors[0];
    EXPECT_EQ(capture.Count("Exiting connect thread"), 1u)
        << "the connect thread of the one that gave up ended";

    // The marker follows every will the broker published so far.
    wills->Publish("marker/end", "");
    ASSERT_TRUE(wills->WaitForTopic("marker/end", Long));
    const std::size_t willCount = wills->Count(MQTTHandler::WillTopic);
    std::printf("the %s link kept the link; the fight cost %zu wills\n",
                &keeper == link.get() ? "first" : "second", willCount);
    // The takeover, the loser's connect that reads the record, and the keeper taking the connection back;
    // started together, the loser may first claim once more, which costs one round more.
    EXPECT_GE(willCount, 1u);
    EXPECT_LE(willCount, param.firstSettled ? 3u : 5u);
    EXPECT_TRUE(keeper.IsConnected());
    EXPECT_TRUE(keeper.SendMessageImediate("marker/keeper", Bytes("1"), MQTTHandler::MaxDeliveryWait));
    EXPECT_TRUE(wills->WaitForTopic("marker/keeper", Long));
}

INSTANTIATE_TEST_SUITE_P(Cases, MQTTHandlerSameIdTest,
                         ::testing::Values(SameIdCase{"StartedTogether", false},
                                           SameIdCase{"SecondInstanceLater", true}),
                         [](const auto& testCase) { return std::string(testCase.param.name); });

// An instance that took the id over and then died without a clean disconnect leaves its claim behind.
// The link that reads it after a loss waits for that instance to take the connection back; when none does,
// it claims the id again and carries on.
TEST_F(MQTTHandlerBrokerTest, AClaimLeftByAGoneInstanceDoesNotStopTheLink) {
    StartConnectedLink();
    ASSERT_TRUE(WaitUntil([&] { return link->ClaimConfirmed(); }));
    {
        // It connects under the id (taking the connection), claims it, and is gone.
        ::Testing::MqttProbe gone(broker.Port(), MQTTHandler::ClientId);
        gone.Publish(MQTTHandler::OwnerTopic, "feedfacefeedface", 0, true);
    }
    ASSERT_TRUE(WaitForLine(capture, "No other instance took the connection back: claiming the id "
                                     "Kestro_Client again"));
    ASSERT_TRUE(WaitUntil([&] { return link->IsConnected(); }));
    EXPECT_FALSE(link->HasGivenUp());
    ::Testing::MqttProbe record(broker.Port());
    record.Subscribe(MQTTHandler::OwnerTopic);
    ASSERT_TRUE(record.Sync(Long));
    EXPECT_EQ(PayloadsOf(record.Messages(), MQTTHandler::OwnerTopic),
              std::vector<std::string>{link->InstanceToken()});
    EXPECT_TRUE(capture.Messages(Engine::LogLevel::Error).empty());
}

} // namespace
} // namespace Nubix
