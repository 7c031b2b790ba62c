// The broker link's hot paths, each against a like-for-like baseline measured in the same run, on one
// private broker on 127.0.0.1. Prints each figure (min / median / max over --runs) and each goal beside its
// median figure with whether it is met; exits 1 when a goal is not met.
//  (a) throughput of Device.SendAction -> link -> broker -> subscriber, against a bare client publishing
//      the same messages from a send thread of its own, as the link must (and, for reference, the bare
//      client on the main thread with Nagle on and off, and the library's bare C interface);
//  (b) latency p50/p99/max of the same path at 1 kHz, against the library's bare C interface with
//      TCP_NODELAY set as the link sets it, in interleaved rounds of 1 s, 10 s each in all, so that
//      keep-alive pings (every ~2 s) fall inside the run;
//  (c) Update() per message with 6 and with 1000 registered devices, the messages for the first device
//      in the list, the last, or each in turn, against a bare queue pop plus a split into views.
// Usage: device_link [--runs N] [--only throughput|latency|dispatch]... (see Usage below).
#include "device_link/Device.h"
#include "device_link/DeviceComponent.h"
#include "device_link/DeviceLinkTypes.h"
#include "device_link/MQTTHandler.h"
#include "device_link/TcpSockets.h"
#include "engine/core/support/ClosableQueue.h"
#include "engine/core/reflection/FieldCodec.h"
#include "engine/core/support/Log.h"
#include "engine/core/runtime/Runtime.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/reflection/TypeRegistry.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <MQTTAsync.h>
#include <mosquitto.h>
#include <mqtt/async_client.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ThroughputMessages = 20000;
constexpr auto LatencyPeriod = 1ms;
constexpr auto LatencyRoundLength = 1s;
constexpr int LatencyRounds = 10;
constexpr int UpdateMessages = 200000;

class BenchComponent : public Nubix::DeviceComponent {
public:
    std::string GetComponentType() const override { return "bench"; }
    void OnEvent(const std::string&, const Nubix::Payload& payload) override { received += payload.size(); }
    using DeviceComponent::SendAction;
    static void Describe(Engine::TypeBuilder<BenchComponent>& t) {
        DeviceComponent::Describe(t);
        t.Name("Bench.Component");
    }
    std::size_t received = 0;
};

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

const std::string ActionTopic = "nubix/A1/action/bench/set_color_all_leds";

// Payloads carry their sequence number first, so the subscriber can time each message.
std::string PayloadText(int i) {
    return std::to_string(i) + "/" + std::to_string((i * 7) % 256) + "/0";
}

// The connect options of the link (MQTTHandler::Connect), for the bare client.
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

// Records when each numbered message arrives. On the other client library, with its own thread: all the
// clients of the measured library in one process share its two threads and its lock, so a subscriber on it
// would take its share of both from the sender it times, and set the pace itself.
class TimingSubscriber {
public:
    explicit TimingSubscriber(int port) : _client((mosquitto_lib_init(), mosquitto_new("bench_timing_subscriber", true, this))) {
        if (_client == nullptr)
            throw std::runtime_error("the timing subscriber could not be created");
        mosquitto_message_callback_set(_client, &TimingSubscriber::OnMessage);
        mosquitto_subscribe_callback_set(_client, [](mosquitto*, void* self, int, int, const int*) {
            auto* subscriber = static_cast<TimingSubscriber*>(self);
            std::lock_guard lock(subscriber->_mutex);
            subscriber->_subscribed = true;
            subscriber->_changed.notify_all();
        });
        if (mosquitto_connect(_client, "127.0.0.1", port, 60) != MOSQ_ERR_SUCCESS ||
            mosquitto_subscribe(_client, nullptr, "nubix/A1/action/#", 0) != MOSQ_ERR_SUCCESS ||
            mosquitto_loop_start(_client) != MOSQ_ERR_SUCCESS)
            throw std::runtime_error("the timing subscriber could not connect");
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, 5s, [this] { return _subscribed; }))
            throw std::runtime_error("the timing subscriber's subscription was not answered");
    }
    ~TimingSubscriber() {
        mosquitto_disconnect(_client);
        mosquitto_loop_stop(_client, false);
        mosquitto_destroy(_client);
    }

    void Reset(std::size_t expected) {
        std::lock_guard lock(_mutex);
        _arrivals.assign(expected, Clock::time_point{});
        _count = 0;
    }
    bool WaitCount(std::size_t count, Clock::duration timeout) {
        std::unique_lock lock(_mutex);
        return _changed.wait_for(lock, timeout, [&] { return _count >= count; });
    }
    std::vector<Clock::time_point> Arrivals() const {
        std::lock_guard lock(_mutex);
        return _arrivals;
    }

private:
    static void OnMessage(mosquitto*, void* self, const mosquitto_message* message) {
        const auto at = Clock::now();
        auto* subscriber = static_cast<TimingSubscriber*>(self);
        // The payload is not terminated; the sequence number is its first digits.
        std::string text(static_cast<const char*>(message->payload),
                         static_cast<std::size_t>(std::min(message->payloadlen, 16)));
        const long index = std::strtol(text.c_str(), nullptr, 10);
        std::lock_guard lock(subscriber->_mutex);
        if (index >= 0 && static_cast<std::size_t>(index) < subscriber->_arrivals.size())
            subscriber->_arrivals[static_cast<std::size_t>(index)] = at;
        if (++subscriber->_count >= subscriber->_arrivals.size())
            subscriber->_changed.notify_all();
    }

    mosquitto* _client;
    mutable std::mutex _mutex;
    std::condition_variable _changed;
    bool _subscribed = false;
    std::vector<Clock::time_point> _arrivals;
    std::size_t _count = 0;
};

// The bare C interface of the client library, which the link is built on: the least a publish can cost.
class CClient {
public:
    CClient(int port, const char* clientId) {
        const std::string uri = "tcp://127.0.0.1:" + std::to_string(port);
        MQTTAsync_createOptions create = MQTTAsync_createOptions_initializer;
        create.MQTTVersion = MQTTVERSION_3_1_1;
        create.maxBufferedMessages = Nubix::MQTTHandler::ClientBufferSize;
        if (MQTTAsync_createWithOptions(&_handle, uri.c_str(), clientId, MQTTCLIENT_PERSISTENCE_NONE, nullptr,
                                        &create) != MQTTASYNC_SUCCESS)
            throw std::runtime_error("the bare C client could not be created");
        MQTTAsync_willOptions will = MQTTAsync_willOptions_initializer;
        will.topicName = Nubix::MQTTHandler::WillTopic;
        will.message = Nubix::MQTTHandler::WillMessage;
        MQTTAsync_connectOptions connect = MQTTAsync_connectOptions_initializer;
        connect.MQTTVersion = MQTTVERSION_3_1_1;
        connect.cleansession = 1;
        connect.keepAliveInterval = Nubix::MQTTHandler::KeepAliveSeconds;
        connect.connectTimeout = 5;
        connect.will = &will;
        connect.context = this;
        connect.onSuccess = [](void* self, MQTTAsync_successData*) { static_cast<CClient*>(self)->Connected(); };
        if (MQTTAsync_connect(_handle, &connect) != MQTTASYNC_SUCCESS)
            throw std::runtime_error("the bare C client could not connect");
        std::unique_lock lock(_mutex);
        if (!_changed.wait_for(lock, 5s, [this] { return _connected; }))
            throw std::runtime_error("the bare C client's connect was not answered");
    }
    ~CClient() {
        MQTTAsync_disconnectOptions options = MQTTAsync_disconnectOptions_initializer;
        MQTTAsync_disconnect(_handle, &options);
        MQTTAsync_destroy(&_handle);
    }
    void Publish(const std::string& payload) {
        MQTTAsync_send(_handle, ActionTopic.c_str(), static_cast<int>(payload.size()), payload.data(), 0, 0,
                       nullptr);
    }

private:
    void Connected() {
        std::lock_guard lock(_mutex);
        _connected = true;
        _changed.notify_all();
    }
    MQTTAsync _handle = nullptr;
    std::mutex _mutex;
    std::condition_variable _changed;
    bool _connected = false;
};

// A bare client's publishes made on a thread of its own, fed through a queue: the link's shape without the
// link. Publishing from a thread other than the main one costs the client a fifth to a third of its rate
// on glibc, which gives each further thread a malloc arena of its own (the client's send thread frees what
// the publishing thread allocated): with GLIBC_TUNABLES=glibc.malloc.arena_max=1, one arena for all, the
// rates meet. So this baseline, not the main thread's, shows what the link itself costs.
class ThreadedSender {
public:
    explicit ThreadedSender(mqtt::async_client& client)
        : _thread([this, &client] {
              while (auto payload = NextPayload())
                  client.publish(ActionTopic, std::move(*payload), 0, false);
          }) {}
    ~ThreadedSender() {
        _queue.Close();
        _thread.join();
    }
    void Send(std::string payload) { _queue.Push(std::move(payload)); }

private:
    std::optional<std::string> NextPayload() {
        while (!_queue.IsClosed() || !_queue.Empty()) {
            if (auto payload = _queue.PopFor(1ms))
                return payload;
        }
        return std::nullopt;
    }
    Engine::ClosableQueue<std::string> _queue;
    std::thread _thread; // last: starts once the queue exists
};

// A runtime whose scene holds `count` devices "D0".."Dn", each with a bench component.
struct DeviceScene {
    explicit DeviceScene(int count) : runtime(std::make_unique<Engine::ManualClock>()) {
        nlohmann::json objects = nlohmann::json::array();
        for (int i = 0; i < count; ++i) {
            objects.push_back(
                {{"name", "D" + std::to_string(i)},
                 {"components",
                  {{{"type", "Nubix.Device"}, {"fields", {{"deviceId", "D" + std::to_string(i)}}}},
                   {{"type", "Bench.Component"}}}}});
        }
        for (auto* root : Engine::SceneLoader::LoadSceneJson(runtime, {{"objects", objects}}, "bench.json"))
            devices.push_back(root->GetComponent<Nubix::Device>());
    }
    Engine::Runtime runtime;
    std::vector<Nubix::Device*> devices;
};

using Figures = std::map<std::string, double>;

// The cases a run measures; --only picks some.
struct Cases {
    bool throughput = true;
    bool latency = true;
    bool dispatch = true;
};

// ---- (a) and (b) ----

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

template <class Send> double Throughput(TimingSubscriber& subscriber, Send send) {
    subscriber.Reset(ThroughputMessages);
    const auto start = Clock::now();
    for (int i = 0; i < ThroughputMessages; ++i)
        send(i);
    if (!subscriber.WaitCount(ThroughputMessages, 60s))
        std::fprintf(stderr, "throughput: lost messages\n");
    return ThroughputMessages / Seconds(Clock::now() - start);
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
}

void BrokerPaths(const Cases& cases, Figures& figures) {
    Testing::MosquittoBroker broker;
    TimingSubscriber subscriber(broker.Port());

    mqtt::async_client client("tcp://127.0.0.1:" + std::to_string(broker.Port()), "bench_bare_client",
                              mqtt::create_options(MQTTVERSION_3_1_1, Nubix::MQTTHandler::ClientBufferSize),
                              nullptr);
    client.connect(LinkConnectOptions())->wait();
    const auto bareSend = [&](int i) { client.publish(ActionTopic, PayloadText(i), 0, false); };
    // The link switches Nagle off for latency, which costs a burst its coalescing into fewer segments:
    // throughput is also compared with a bare client on the same socket option.
    mqtt::async_client noDelay("tcp://127.0.0.1:" + std::to_string(broker.Port()), "bench_bare_nodelay",
                               mqtt::create_options(MQTTVERSION_3_1_1, Nubix::MQTTHandler::ClientBufferSize),
                               nullptr);
    const auto socketsBefore = Nubix::TcpSockets::SocketsToPort(broker.Port());
    noDelay.connect(LinkConnectOptions())->wait();
    if (!Nubix::TcpSockets::SetNoDelayOnNewSockets(broker.Port(), socketsBefore))
        std::fprintf(stderr, "throughput: the no-delay bare client's socket was not found\n");
    const auto noDelaySend = [&](int i) { noDelay.publish(ActionTopic, PayloadText(i), 0, false); };
    ThreadedSender threaded(client);
    const auto threadedSend = [&](int i) { threaded.Send(PayloadText(i)); };
    CClient cClient(broker.Port(), "bench_bare_c_client");
    const auto cSend = [&](int i) { cClient.Publish(PayloadText(i)); };
    const auto cSocketsBefore = Nubix::TcpSockets::SocketsToPort(broker.Port());
    CClient cNoDelay(broker.Port(), "bench_bare_c_nodelay");
    if (!Nubix::TcpSockets::SetNoDelayOnNewSockets(broker.Port(), cSocketsBefore))
        std::fprintf(stderr, "latency: the no-delay C client's socket was not found\n");
    const auto cNoDelaySend = [&](int i) { cNoDelay.Publish(PayloadText(i)); };

    DeviceScene scene(1);
    Nubix::MQTTHandler handler(broker.Host(), broker.Port());
    Nubix::Device& device = *scene.devices[0];
    Engine::TypeRegistry::SetField(device, "deviceId", "A1");
    handler.AddDevice(device);
    device.SetLinkStatus(true);
    scene.runtime.Step(0.2);
    while (!handler.IsConnected())
        std::this_thread::sleep_for(1ms);
    auto* component = device.sceneObject().GetComponent<BenchComponent>();
    const auto linkSend = [&](int i) { component->SendAction("set_color_all_leds", PayloadText(i)); };

    if (cases.throughput) {
        // Taken in turns, best of five each, so that a busy moment of the machine does not fall on one
        // side. Each round starts with the next sender, so that each takes every place in the order once
        // and none always runs right after the same other one.
        double bare = 0, bareNoDelay = 0, bareThreaded = 0, bareC = 0, link = 0;
        const std::function<void()> senders[] = {
            [&] { bare = std::max(bare, Throughput(subscriber, bareSend)); },
            [&] { bareNoDelay = std::max(bareNoDelay, Throughput(subscriber, noDelaySend)); },
            [&] { bareThreaded = std::max(bareThreaded, Throughput(subscriber, threadedSend)); },
            [&] { bareC = std::max(bareC, Throughput(subscriber, cSend)); },
            [&] { link = std::max(link, Throughput(subscriber, linkSend)); },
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
    if (cases.latency) {
        Latency(subscriber, linkSend, cNoDelaySend, figures);
    }
    client.disconnect()->wait();
    noDelay.disconnect()->wait();
}

// ---- (c) ----

// The baseline's split: the text levels as the link's first version made them.
std::size_t SplitToStrings(const std::string& topic) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    for (std::size_t slash; (slash = topic.find('/', start)) != std::string::npos; start = slash + 1)
        levels.push_back(topic.substr(start, slash - start));
    levels.push_back(topic.substr(start));
    return levels.size();
}

// The least a split can do: views into the topic.
std::size_t SplitToViews(std::string_view topic) {
    std::string_view levels[8];
    std::size_t count = 0;
    while (count < 8) {
        const std::size_t slash = topic.find('/');
        levels[count++] = topic.substr(0, slash);
        if (slash == std::string_view::npos)
            break;
        topic.remove_prefix(slash + 1);
    }
    return count + levels[count - 1].size();
}

enum class Target { First, Last, RoundRobin };
const char* TargetName(Target target) {
    switch (target) {
    case Target::First:
        return "first";
    case Target::Last:
        return "last";
    default:
        return "round-robin";
    }
}

std::vector<std::string> EventTopics(int devices, Target target) {
    std::vector<std::string> all;
    for (int i = 0; i < devices; ++i)
        all.push_back("nubix/device_message/D" + std::to_string(i) + "/event/bench/tapped");
    if (target == Target::First)
        return {all.front()};
    if (target == Target::Last)
        return {all.back()};
    return all;
}

template <class Split> double BaselinePerMessage(const std::vector<std::string>& topics, Split split) {
    Engine::ClosableQueue<Nubix::MessagePair> queue;
    for (int i = 0; i < UpdateMessages; ++i)
        queue.Push(Nubix::MessagePair(topics[i % topics.size()], Nubix::Payload{1}));
    std::size_t levels = 0;
    const auto start = Clock::now();
    while (auto message = queue.TryPop())
        levels += split(message->topic);
    const double seconds = Seconds(Clock::now() - start);
    if (levels == 0)
        std::fprintf(stderr, "nothing split\n");
    return seconds / UpdateMessages * 1e9;
}

double UpdatePerMessage(DeviceScene& scene, const std::vector<std::string>& topics) {
    auto link = Nubix::MQTTHandler::CreateOffline();
    for (auto* device : scene.devices) {
        device->sceneObject().GetComponent<BenchComponent>()->received = 0;
        link->AddDevice(*device);
    }
    for (int i = 0; i < UpdateMessages; ++i)
        link->HandleMQTTMessage(topics[i % topics.size()], Nubix::Payload{1});
    const auto start = Clock::now();
    link->Update();
    const double seconds = Seconds(Clock::now() - start);
    std::size_t received = 0;
    for (auto* device : scene.devices) {
        received += device->sceneObject().GetComponent<BenchComponent>()->received;
        device->SetMQTTHandler(nullptr);
    }
    if (received != UpdateMessages)
        std::fprintf(stderr, "dispatched %zu of %d\n", received, UpdateMessages);
    return seconds / UpdateMessages * 1e9;
}

template <class F> double BestOf(int runs, F measure) {
    double best = measure();
    for (int i = 1; i < runs; ++i)
        best = std::min(best, measure());
    return best;
}

void UpdateCost(Figures& figures) {
    for (int devices : {6, 1000}) {
        DeviceScene scene(devices);
        for (Target target : {Target::First, Target::Last, Target::RoundRobin}) {
            const auto topics = EventTopics(devices, target);
            const double strings = BestOf(3, [&] { return BaselinePerMessage(topics, SplitToStrings); });
            const double views = BestOf(3, [&] { return BaselinePerMessage(topics, SplitToViews); });
            const double update = BestOf(3, [&] { return UpdatePerMessage(scene, topics); });
            const std::string name = "dispatch " + std::to_string(devices) + " devices " + TargetName(target);
            figures[name + " ns"] = update;
            figures[name + " / pop+split"] = update / strings;
            figures[name + " / pop+view split"] = update / views;
            if (devices == 1000)
                figures[std::string("dispatch ") + TargetName(target) + " 1000 / 6 devices"] =
                    update / figures["dispatch 6 devices " + std::string(TargetName(target)) + " ns"];
            if (target == Target::First) {
                figures["baseline " + std::to_string(devices) + " pop+split ns"] = strings;
                figures["baseline " + std::to_string(devices) + " pop+view split ns"] = views;
            }
        }
    }
}

double Median(const std::vector<Figures>& runs, const std::string& name) {
    std::vector<double> values;
    for (const auto& run : runs)
        values.push_back(run.at(name));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void Print(const std::vector<Figures>& runs) {
    for (const auto& [name, value] : runs.front()) {
        std::vector<double> values;
        for (const auto& run : runs)
            values.push_back(run.at(name));
        std::sort(values.begin(), values.end());
        if (runs.size() == 1)
            std::printf("%-48s %10.3f\n", name.c_str(), values[0]);
        else
            std::printf("%-48s min %10.3f  median %10.3f  max %10.3f\n", name.c_str(), values.front(),
                        values[values.size() / 2], values.back());
    }
}

struct Goal {
    std::string figure;
    bool atMost;
    double bound;
};

std::vector<Goal> Goals() {
    std::vector<Goal> goals = {
        {"throughput ratio link/bare own send thread", false, 0.9},
        {"latency ratio link/bare C no-delay p50", true, 1.2},
        {"latency ratio link/bare C no-delay p99", true, 1.5},
        {"latency link max ms", true, 5.0},
    };
    for (const char* target : {"first", "last", "round-robin"}) {
        for (const char* devices : {"6", "1000"})
            goals.push_back({std::string("dispatch ") + devices + " devices " + target + " / pop+view split", true, 1.3});
        // Flat: the look-up by id keeps the cost per message from growing with the device count.
        goals.push_back({std::string("dispatch ") + target + " 1000 / 6 devices", true, 1.3});
    }
    return goals;
}

// Each goal beside its median figure; false if any is not met.
bool PrintGoals(const std::vector<Figures>& runs) {
    bool allMet = true;
    std::printf("\ngoals (median of %zu run%s):\n", runs.size(), runs.size() == 1 ? "" : "s");
    for (const Goal& goal : Goals()) {
        if (!runs.front().contains(goal.figure))
            continue;
        const double value = Median(runs, goal.figure);
        const bool met = goal.atMost ? value <= goal.bound : value >= goal.bound;
        allMet = allMet && met;
        std::printf("%-48s %10.3f  goal %s %.2f  %s\n", goal.figure.c_str(), value, goal.atMost ? "<=" : ">=",
                    goal.bound, met ? "met" : "NOT MET");
    }
    return allMet;
}

} // namespace

constexpr const char* Usage = R"(usage: %s [--runs N] [--only CASE]...
  --runs N     run every case N times; with N > 1 each figure is given as min / median / max
  --only CASE  run only this case (repeat to pick several); CASE is one of
                 throughput  messages/s through the link against a bare client publishing from a
                             send thread of its own (and, for reference, from the main thread with Nagle
                             on and off, and the bare C interface)
                 latency     p50 / p99 / max at 1 kHz, 10 rounds of 1 s interleaved with the bare C
                             interface with TCP_NODELAY
                 dispatch    Update() per message with 6 and 1000 devices against a bare pop and a
                             split into views
  --help       this text
Each goal is printed beside its median figure with whether it is met; the exit status is 1 when one is
not.
)";

int main(int argc, char** argv) {
    int runs = 1;
    Cases cases;
    bool picked = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--runs") == 0 && i + 1 < argc) {
            runs = std::max(1, std::atoi(argv[++i]));
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            if (!picked)
                cases = Cases{false, false, false};
            picked = true;
            const std::string_view name = argv[++i];
            if (name == "throughput") {
                cases.throughput = true;
            } else if (name == "latency") {
                cases.latency = true;
            } else if (name == "dispatch") {
                cases.dispatch = true;
            } else {
                std::fprintf(stderr,
                             "%s: unknown case '%s' after --only; pick throughput, latency or dispatch\n",
                             argv[0], argv[i]);
                return 2;
            }
        } else if (std::strcmp(argv[i], "--help") == 0) {
            std::printf(Usage, argv[0]);
            return 0;
        } else {
            std::fprintf(stderr, Usage, argv[0]);
            return 2;
        }
    }
    // The link logs every arrival; the console would dominate what is measured.
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    Nubix::RegisterDeviceLinkTypes();
    Engine::TypeRegistry::Register<BenchComponent>();
    std::vector<Figures> results;
    for (int run = 0; run < runs; ++run) {
        Figures figures;
        if (cases.throughput || cases.latency)
            BrokerPaths(cases, figures);
        if (cases.dispatch)
            UpdateCost(figures);
        results.push_back(std::move(figures));
        if (runs > 1)
            std::fprintf(stderr, "run %d of %d done\n", run + 1, runs);
    }
    Print(results);
    return PrintGoals(results) ? 0 : 1;
}
