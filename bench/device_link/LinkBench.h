#pragma once

// What the broker link's bench cases share: the clock, the payloads, the scene of devices, and the figures
// with their goals (see main.cpp for the cases).
#include "device_link/DeviceComponent.h"
#include "device_link/MQTTHandler.h"
#include "engine/core/reflection/TypeBuilder.h"
#include "engine/core/runtime/Runtime.h"

#include <mqtt/connect_options.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace LinkBench {

using Clock = std::chrono::steady_clock;
using Figures = std::map<std::string, double>;

inline double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

inline const std::string ActionTopic = "nubix/A1/action/bench/set_color_all_leds";

// Payloads carry their sequence number first, so the subscriber can time each message.
inline std::string PayloadText(int i) {
    return std::to_string(i) + "/" + std::to_string((i * 7) % 256) + "/0";
}

// The connect options of the link, for the bare client.
mqtt::connect_options LinkConnectOptions();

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

// A runtime whose scene holds `count` devices "D0".."Dn", each with a bench component.
struct DeviceScene {
    explicit DeviceScene(int count);
    Engine::Runtime runtime;
    std::vector<Nubix::Device*> devices;
};

// The cases a run measures; --only picks some.
struct Cases {
    bool throughput = true;
    bool latency = true;
    bool dispatch = true;
};

// (a) and (b): through a private broker on 127.0.0.1.
void BrokerPaths(const Cases& cases, Figures& figures);
// (c): the link's Update per message, offline.
void UpdateCost(Figures& figures);

// Each figure as min / median / max over the runs, then each goal beside its median; false if one is not met.
void Print(const std::vector<Figures>& runs);
bool PrintGoals(const std::vector<Figures>& runs);

} // namespace LinkBench
