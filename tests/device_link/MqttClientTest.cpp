#include "device_link/MQTTHandler.h"
#include "device_link/LogWait.h"
#include "device_link/MqttClient.h"
#include "device_link/MqttError.h"
#include "engine/core/support/Log.h"
#include "support/MosquittoBroker.h"
#include "support/TcpProxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace Nubix {
namespace {

using namespace std::chrono_literals;

TEST(MqttClientTest, ASubscriptionReportsTheGrantedQosOfEachFilterInOrder) {
    Testing::MosquittoBroker broker;
    std::atomic<std::uint64_t> finished{0};
    std::atomic<std::uint64_t> failed{0};
    MqttClient client("tcp://127.0.0.1:" + std::to_string(broker.Port()), "mqtt_client_test", 16, finished,
                      failed);
    client.SetHandlers(nullptr, nullptr);
    ASSERT_TRUE(client.Connect({})->WaitFor(10s));

    const char* filters[] = {"a/#", "b/+", "c"};
    const int qos[] = {2, 0, 1};
    const auto subscribing = client.Subscribe(filters, qos);
    ASSERT_TRUE(subscribing->WaitFor(10s));
    EXPECT_EQ(subscribing->GrantedQos(), (std::vector<int>{2, 0, 1}));

    ASSERT_TRUE(client.Disconnect()->WaitFor(10s));
    // Refused by the library at once, not through the token.
    EXPECT_THROW(client.Disconnect(), MqttError);
}

// Pausing the proxy leaves the connection open but silent: the link's publishes fill the socket buffers
// and wait in the client until its keep-alive gives up on the connection. The one it was writing then
// fails; the client's callbacks only count it (a plain publish carries nothing to name it by), and the
// send thread says how many.
TEST(MqttClientTest, APublishTheClientGaveUpOnAtADropIsReportedWithTheCount) {
    Testing::MosquittoBroker broker;
    Testing::TcpProxy proxy(broker.Port());
    Engine::LogCapture capture;
    MQTTHandler handler(broker.Host(), proxy.Port());
    const auto ready = std::chrono::steady_clock::now() + 10s;
    while (!handler.IsConnected() && std::chrono::steady_clock::now() < ready)
        std::this_thread::sleep_for(2ms);
    ASSERT_TRUE(handler.IsConnected());

    proxy.Pause();
    // Far more than the socket buffers on both sides of the proxy take in.
    const Payload big(64 * 1024, 0x5a);
    for (int i = 0; i < 600; ++i)
        handler.SendMessage("nubix/D1/action/test/fill", big);
    const std::string report = "Messages that may not have reached the broker: ";
    const auto isReport = [&](const Engine::LogEntry& e) {
        return e.level == Engine::LogLevel::Warning && LinkTest::StartsWith(e.message, report);
    };
    ASSERT_TRUE(LinkTest::WaitForLog(capture, isReport, 30s));

    std::vector<std::string> reports;
    for (const auto& entry : capture.Entries())
        if (isReport(entry))
            reports.push_back(entry.message);
    ASSERT_FALSE(reports.empty());
    EXPECT_TRUE(reports[0].ends_with(" (the client held them when the connection dropped)")) << reports[0];
    const int count = std::stoi(reports[0].substr(report.size()));
    EXPECT_GT(count, 0);
    EXPECT_LE(count, 600);
}

// The link's shutdown gives up on a connect under way by releasing its token: the wait ends at once
// (were it not released, only the hour would end it), so does every later one, and the outcome still
// counts once it comes.
TEST(MqttTokenTest, AReleasedTokenEndsEveryWaitAtOnce) {
    MqttToken token;
    std::thread waiter([&] { EXPECT_FALSE(token.WaitFor(1h)); });
    token.Release();
    waiter.join();
    EXPECT_FALSE(token.WaitFor(1h));
    token.Fail(7, "refused");
    EXPECT_THROW(token.WaitFor(1h), MqttError);
}

} // namespace
} // namespace Nubix
