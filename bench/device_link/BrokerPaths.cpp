// (a) throughput and (b) latency of Device.SendAction -> link -> broker -> subscriber, each against its
// bare-client baselines in the same run (see main.cpp).
#include "LinkBench.h"
#include "LinkClients.h"

#include "device_link/Device.h"
#include "device_link/TcpSockets.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "support/MosquittoBroker.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace LinkBench {

namespace {

constexpr int ThroughputMessages = 20000;
constexpr auto LatencyPeriod = 1ms;
constexpr auto LatencyRoundLength = 1s;
constexpr int LatencyRounds = 10;

template <class Send> double Throughput(TimingSubscriber& subscriber, Send send) {
    subscriber.Reset(ThroughputMessages);
    const auto start = Clock::now();
    for (int i = 0; i < ThroughputMessages; ++i)
        send(i);
    if (!subscriber.WaitCount(ThroughputMessages, 60s))
        std::fprintf(stderr, "throughput: lost messages\n");
    return ThroughputMessages / Seconds(Clock::now() - start);
}

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

// One message per period for one round, not waiting for arrivals, as a component animating at 1 kHz
// would send; adds each message's latency in ms to `ms`.
template <class Send>
void LatencyRound(TimingSubscriber& subscriber, Send send, const char* name, std::vector<double>& ms) {
    const int count = static_cast<int>(LatencyRoundLength / LatencyPeriod);
    subscriber.Reset(static_cast<std::size_t>(count));
    std::vector<Clock::time_point> sent(static_cast<std::size_t>(count));
    const auto start = Clock::now();
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_until(start + i * LatencyPeriod);
        sent[static_cast<std::size_t>(i)] = Clock::now();
        send(i);
    }
    if (!subscriber.WaitCount(static_cast<std::size_t>(count), 10s))
        std::fprintf(stderr, "latency %s: lost messages\n", name);
    const auto arrivals = subscriber.Arrivals();
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (arrivals[i] != Clock::time_point{})
            ms.push_back(std::chrono::duration<double, std::milli>(arrivals[i] - sent[i]).count());
}

void AddLatency(const std::vector<double>& ms, const std::string& name, Figures& figures) {
    if (ms.empty())
        return;
    figures["latency " + name + " p50 ms"] = Percentile(ms, 0.5);
    figures["latency " + name + " p99 ms"] = Percentile(ms, 0.99);
    figures["latency " + name + " max ms"] = *std::max_element(ms.begin(), ms.end());
}

// Rounds taken in turns, each side first in every other round, so that a busy moment of the machine
// falls on both.
template <class LinkSend, class BaseSend>
void Latency(TimingSubscriber& subscriber, LinkSend linkSend, BaseSend baseSend, Figures& figures) {
    std::vector<double> link, base;
    for (int round = 0; round < LatencyRounds; ++round) {
        if (round % 2 == 0) {
            LatencyRound(subscriber, linkSend, "link", link);
            LatencyRound(subscriber, baseSend, "bare C no-delay", base);
        } else {
            LatencyRound(subscriber, baseSend, "bare C no-delay", base);
            LatencyRound(subscriber, linkSend, "link", link);
        }
    }
    AddLatency(link, "link", figures);
    AddLatency(base, "bare C no-delay", figures);
    for (const char* p : {"p50", "p99"}) {
        const std::string ratio = std::string("latency ratio link/bare C no-delay ") + p;
        figures[ratio] = figures["latency link " + std::string(p) + " ms"] /
                         figures["latency bare C no-delay " + std::string(p) + " ms"];
    }
    figures["latency max link - bare C no-delay ms"] =
        figures["latency link max ms"] - figures["latency bare C no-delay max ms"];
}

// Every sender of a run, connected to one broker: the bare clients of the baselines and the link.
struct Senders {
    explicit Senders(Testing::MosquittoBroker& broker);
    ~Senders();

    mqtt::async_client client;
    // The link switches Nagle off for latency, which costs a burst its coalescing into fewer segments:
    // throughput is also compared with a bare client on the same socket option.
    mqtt::async_client noDelay;
    ThreadedSender threaded{client};
    CClient cClient;
    std::optional<CClient> cNoDelay;
    DeviceScene scene{1};
    Nubix::MQTTHandler handler;
    BenchComponent* component = nullptr;
};

Senders::Senders(Testing::MosquittoBroker& broker)
    : client("tcp://127.0.0.1:" + std::to_string(broker.Port()), "bench_bare_client",
             mqtt::create_options(MQTTVERSION_3_1_1, Nubix::MQTTHandler::ClientBufferSize), nullptr),
      noDelay("tcp://127.0.0.1:" + std::to_string(broker.Port()), "bench_bare_nodelay",
              mqtt::create_options(MQTTVERSION_3_1_1, Nubix::MQTTHandler::ClientBufferSize), nullptr),
      cClient(broker.Port(), "bench_bare_c_client"), handler(broker.Host(), broker.Port()) {
    client.connect(LinkConnectOptions())->wait();
    const auto socketsBefore = Nubix::TcpSockets::SocketsToPort(broker.Port());
    noDelay.connect(LinkConnectOptions())->wait();
    if (!Nubix::TcpSockets::SetNoDelayOnNewSockets(broker.Port(), socketsBefore))
        std::fprintf(stderr, "throughput: the no-delay bare client's socket was not found\n");
    const auto cSocketsBefore = Nubix::TcpSockets::SocketsToPort(broker.Port());
    cNoDelay.emplace(broker.Port(), "bench_bare_c_nodelay");
    if (!Nubix::TcpSockets::SetNoDelayOnNewSockets(broker.Port(), cSocketsBefore))
        std::fprintf(stderr, "latency: the no-delay C client's socket was not found\n");

    Nubix::Device& device = *scene.devices[0];
    Engine::TypeRegistry::SetField(device, "deviceId", "A1");
    handler.AddDevice(device);
    device.SetLinkStatus(true);
    scene.runtime.Step(0.2);
    while (!handler.IsConnected())
        std::this_thread::sleep_for(1ms);
    component = device.sceneObject().GetComponent<BenchComponent>();
}

Senders::~Senders() {
    client.disconnect()->wait();
    noDelay.disconnect()->wait();
}

// Taken in turns, best of five each, so that a busy moment of the machine does not fall on one side. Each
// round starts with the next sender, so that each takes every place in the order once and none always runs
// right after the same other one.
void ThroughputCase(TimingSubscriber& subscriber, Senders& s, Figures& figures) {
    double bare = 0, bareNoDelay = 0, bareThreaded = 0, bareC = 0, link = 0;
    const auto best = [&](double& into, auto send) { into = std::max(into, Throughput(subscriber, send)); };
    const std::function<void()> senders[] = {
        [&] { best(bare, [&](int i) { s.client.publish(ActionTopic, PayloadText(i), 0, false); }); },
        [&] { best(bareNoDelay, [&](int i) { s.noDelay.publish(ActionTopic, PayloadText(i), 0, false); }); },
        [&] { best(bareThreaded, [&](int i) { s.threaded.Send(PayloadText(i)); }); },
        [&] { best(bareC, [&](int i) { s.cClient.Publish(PayloadText(i)); }); },
        [&] { best(link, [&](int i) { s.component->SendAction("set_color_all_leds", PayloadText(i)); }); },
    };
    constexpr int SenderCount = static_cast<int>(std::size(senders));
    for (int round = 0; round < SenderCount; ++round)
        for (int turn = 0; turn < SenderCount; ++turn)
            senders[(round + turn) % SenderCount]();
    figures["throughput link msg/s"] = link;
    figures["throughput bare client msg/s"] = bare;
    figures["throughput bare client no-delay msg/s"] = bareNoDelay;
    figures["throughput bare client, own send thread msg/s"] = bareThreaded;
    figures["throughput ratio link/bare"] = link / bare;
    figures["throughput ratio link/bare no-delay"] = link / bareNoDelay;
    figures["throughput ratio link/bare own send thread"] = link / bareThreaded;
    figures["throughput bare C client msg/s"] = bareC;
    figures["throughput ratio link/bare C client"] = link / bareC;
}

} // namespace

mqtt::connect_options LinkConnectOptions() {
    return mqtt::connect_options_builder()
        .mqtt_version(MQTTVERSION_3_1_1)
        .clean_session(true)
        .keep_alive_interval(std::chrono::seconds(Nubix::MQTTHandler::KeepAliveSeconds))
        .connect_timeout(5s)
        .automatic_reconnect(false)
        .will(mqtt::message(Nubix::MQTTHandler::WillTopic, std::string(Nubix::MQTTHandler::WillMessage), 0,
                            false))
        .finalize();
}

void BrokerPaths(const Cases& cases, Figures& figures) {
    Testing::MosquittoBroker broker;
    TimingSubscriber subscriber(broker.Port());
    Senders senders(broker);
    if (cases.throughput)
        ThroughputCase(subscriber, senders, figures);
    if (cases.latency)
        Latency(
            subscriber, [&](int i) { senders.component->SendAction("set_color_all_leds", PayloadText(i)); },
            [&](int i) { senders.cNoDelay->Publish(PayloadText(i)); }, figures);
}

} // namespace LinkBench
