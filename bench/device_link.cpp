// The broker link's hot paths, each against a baseline measured in the same run, on one private broker
// on 127.0.0.1. Prints the ratios; no pass/fail.
//  (a) throughput of Device.SendAction -> link -> broker -> subscriber, against a bare client publishing
//      the same messages;
//  (b) latency p50/p99 of the same path, one message at a time;
//  (c) Update() per message with 6 and with 1000 registered devices, against a bare queue pop plus the
//      topic split.
#include "device_link/Device.h"
#include "device_link/DeviceComponent.h"
#include "device_link/DeviceLinkTypes.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/ClosableQueue.h"
#include "engine/core/FieldCodec.h"
#include "engine/core/Log.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneLoader.h"
#include "engine/core/TypeRegistry.h"
#include "support/MosquittoBroker.h"
#include "support/MqttProbe.h"

#include <mqtt/async_client.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int ThroughputMessages = 20000;
constexpr int LatencySamples = 500;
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

std::string Topic() {
    return "nubix/A1/action/bench/set_color_all_leds";
}
std::string PayloadText(int i) {
    return std::to_string(i % 256) + "/" + std::to_string((i * 7) % 256) + "/0";
}

bool WaitCount(Testing::MqttProbe& probe, std::size_t count) {
    return probe.WaitFor([&](const auto& messages) { return messages.size() >= count; }, 60s);
}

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

// ---- (a) and (b) ----

struct PathResult {
    double throughput = 0;   // messages per second
    double p50 = 0, p99 = 0; // milliseconds
};

double Percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

template <class Send> PathResult MeasurePath(Testing::MqttProbe& probe, Send send) {
    PathResult result;
    probe.Clear();
    const auto start = Clock::now();
    for (int i = 0; i < ThroughputMessages; ++i)
        send(i);
    if (!WaitCount(probe, ThroughputMessages))
        std::fprintf(stderr, "lost messages\n");
    result.throughput = ThroughputMessages / Seconds(Clock::now() - start);

    std::vector<double> latencies;
    for (int i = 0; i < LatencySamples; ++i) {
        probe.Clear();
        const auto sent = Clock::now();
        send(i);
        WaitCount(probe, 1);
        latencies.push_back(Seconds(Clock::now() - sent) * 1000);
    }
    result.p50 = Percentile(latencies, 0.5);
    result.p99 = Percentile(latencies, 0.99);
    return result;
}

void BrokerPaths() {
    Testing::MosquittoBroker broker;
    Testing::MqttProbe probe(broker.Port());
    probe.Subscribe("nubix/A1/action/#");

    PathResult bare;
    {
        mqtt::async_client client(
            "tcp://127.0.0.1:" + std::to_string(broker.Port()), "bench_bare_client",
            mqtt::create_options(MQTTVERSION_3_1_1, Nubix::MQTTHandler::ClientBufferSize), nullptr);
        client.connect(mqtt::connect_options_builder().clean_session(true).finalize())->wait();
        const std::string topic = Topic();
        bare = MeasurePath(probe, [&](int i) { client.publish(topic, PayloadText(i), 0, false); });
        client.disconnect()->wait();
    }

    PathResult link;
    {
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
        link =
            MeasurePath(probe, [&](int i) { component->SendAction("set_color_all_leds", PayloadText(i)); });
    }

    std::printf("(a) throughput, %d messages: link %.0f msg/s, bare client %.0f msg/s, ratio %.2f\n",
                ThroughputMessages, link.throughput, bare.throughput, link.throughput / bare.throughput);
    std::printf(
        "(b) latency, %d messages one at a time: link p50 %.3f ms p99 %.3f ms, bare client p50 %.3f ms "
        "p99 %.3f ms, ratio p50 %.2f p99 %.2f\n",
        LatencySamples, link.p50, link.p99, bare.p50, bare.p99, link.p50 / bare.p50, link.p99 / bare.p99);
}

// ---- (c) ----

std::vector<std::string> Split(const std::string& topic) {
    std::vector<std::string> levels;
    std::size_t start = 0;
    for (std::size_t slash; (slash = topic.find('/', start)) != std::string::npos; start = slash + 1)
        levels.push_back(topic.substr(start, slash - start));
    levels.push_back(topic.substr(start));
    return levels;
}

std::vector<std::string> EventTopics(int devices) {
    std::vector<std::string> topics;
    for (int i = 0; i < devices; ++i)
        topics.push_back("nubix/device_message/D" + std::to_string(i) + "/event/bench/tapped");
    return topics;
}

double BaselinePerMessage(const std::vector<std::string>& topics) {
    Engine::ClosableQueue<Nubix::MessagePair> queue;
    for (int i = 0; i < UpdateMessages; ++i)
        queue.Push(Nubix::MessagePair(topics[i % topics.size()], Nubix::Payload{1}));
    std::size_t levels = 0;
    const auto start = Clock::now();
    while (auto message = queue.TryPop())
        levels += Split(message->topic).size();
    const double seconds = Seconds(Clock::now() - start);
    if (levels == 0)
        std::fprintf(stderr, "nothing split\n");
    return seconds / UpdateMessages * 1e9;
}

double UpdatePerMessage(int deviceCount) {
    DeviceScene scene(deviceCount);
    auto link = Nubix::MQTTHandler::CreateOffline();
    for (auto* device : scene.devices)
        link->AddDevice(*device);
    const auto topics = EventTopics(deviceCount);
    for (int i = 0; i < UpdateMessages; ++i)
        link->HandleMQTTMessage(topics[i % topics.size()], Nubix::Payload{1});
    const auto start = Clock::now();
    link->Update();
    const double seconds = Seconds(Clock::now() - start);
    std::size_t received = 0;
    for (auto* device : scene.devices)
        received += device->sceneObject().GetComponent<BenchComponent>()->received;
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

void UpdateCost() {
    for (int devices : {6, 1000}) {
        const auto topics = EventTopics(devices);
        const double baseline = BestOf(3, [&] { return BaselinePerMessage(topics); });
        const double update = BestOf(3, [&] { return UpdatePerMessage(devices); });
        std::printf("(c) Update() per message, %d devices: %.0f ns, queue pop + split %.0f ns, ratio %.2f\n",
                    devices, update, baseline, update / baseline);
    }
}

} // namespace

int main() {
    // The link logs every arrival; the console would dominate what is measured.
    Engine::Log::SetMinimumLevel(Engine::LogLevel::Warning);
    Nubix::RegisterDeviceLinkTypes();
    Engine::TypeRegistry::Register<BenchComponent>();
    BrokerPaths();
    UpdateCost();
    return 0;
}
