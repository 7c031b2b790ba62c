// (c) the link's Update per message, with 6 and with 1000 registered devices, against a bare queue pop
// plus a split of the topic (see main.cpp).
#include "LinkBench.h"

#include "device_link/Device.h"
#include "device_link/MessagePair.h"
#include "engine/core/files/SceneLoader.h"
#include "engine/core/support/ClosableQueue.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace LinkBench {

// Builds a scene of devices and measures in nanoseconds what it costs to take one queued event
// message to its component. Four ways are timed on the same topics: a pop with a copying split, a
// pop with a view split, a minimal hash-map router, and the link's own Update. Each timing
// function fills its queue before starting the clock, so only the draining counts. The router and
// the link deliver to the same bench components, whose byte counters therefore carry over from one
// run to the next until reset. Ratios between the four, and between 1000 and 6 devices, go into
// the figures.
DeviceScene::DeviceScene(int count) : runtime(std::make_unique<Engine::ManualClock>()) {
    nlohmann::json objects = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        objects.push_back({{"name", "D" + std::to_string(i)},
                           {"components",
                            {{{"type", "Nubix.Device"}, {"fields", {{"deviceId", "D" + std::to_string(i)}}}},
                             {{"type", "Bench.Component"}}}}});
    }
    for (auto* root : Engine::SceneLoader::LoadSceneJson(runtime, {{"objects", objects}}, "bench.json"))
        devices.push_back(root->GetComponent<Nubix::Device>());
}

namespace {

// Round-robin over 1000 topics gives each device 200 messages; over 6 topics, 33333 or 33334.
constexpr int UpdateMessages = 200000;

// The baseline's split: the text levels as the link's first version made them.
std::size_t SplitToStrings(const std::string& topic) {
    // The vector and its strings are built anew for every message, and that cost is part of what
    // this baseline measures.
    std::vector<std::string> levels;
    std::size_t start = 0;
    for (std::size_t slash; (slash = topic.find('/', start)) != std::string::npos; start = slash + 1)
        levels.push_back(topic.substr(start, slash - start));
    // The rest after the last slash is a level too, so a topic without any slash counts as one.
    levels.push_back(topic.substr(start));
    return levels.size();
}

// The least a split can do: views into the topic.
std::size_t SplitToViews(std::string_view topic) {
    // Room for eight levels without allocating; anything deeper is left unsplit.
    std::string_view levels[8];
    std::size_t count = 0;
    while (count < 8) {
        const std::size_t slash = topic.find('/');
        // Without a further slash the length is npos, which substr cuts to the end of the text, so
        // the last level needs no case of its own.
        levels[count++] = topic.substr(0, slash);
        if (slash == std::string_view::npos)
            break;
        topic.remove_prefix(slash + 1);
    }
    // Adding the last level's length makes the result depend on the views as well as the count: a
    // topic ending in "/event/bench/tapped" gives 6 + 6 = 12.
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

// The topics a run cycles through: a single one for First (D0) and Last (D999 of 1000), all of
// them for RoundRobin. Needs at least one device, since front and back are taken without a check.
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
    // Reading the sum here also keeps the splits' results in use, so the timed work cannot be
    // dropped as dead.
    if (levels == 0)
        std::fprintf(stderr, "nothing split\n");
    return seconds / UpdateMessages * 1e9;
}

// The least a router can do beyond the split: the device by its id in a hash map, then the component's
// event call, as the link makes it. The link adds its checks to this: the root and kind, the checked
// handles of device and component, the component by its type.
struct TextHash {
    using is_transparent = void;
    // Together with the transparent equality this lets find take a string_view, so a look-up
    // builds no std::string. Equal text hashes alike as string or view.
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

double RoutePerMessage(DeviceScene& scene, const std::vector<std::string>& topics) {
    std::unordered_map<std::string, BenchComponent*, TextHash, std::equal_to<>> byId;
    for (auto* device : scene.devices)
        byId[device->GetDeviceId()] = device->sceneObject().GetComponent<BenchComponent>();
    Engine::ClosableQueue<Nubix::MessagePair> queue;
    for (int i = 0; i < UpdateMessages; ++i)
        queue.Push(Nubix::MessagePair(topics[i % topics.size()], Nubix::Payload{1}));
    const auto start = Clock::now();
    while (auto message = queue.TryPop()) {
        std::string_view levels[8];
        std::string_view topic = message->topic;
        std::size_t count = 0;
        while (count < 8) {
            const std::size_t slash = topic.find('/');
            levels[count++] = topic.substr(0, slash);
            if (slash == std::string_view::npos)
                break;
            topic.remove_prefix(slash + 1);
        }
        // levels[5] is read below, so a topic needs six levels: in
        // "nubix/device_message/D0/event/bench/tapped", index 2 is the id and index 5 the event.
        if (count < 6)
            continue;
        if (const auto found = byId.find(levels[2]); found != byId.end())
            found->second->OnEvent(std::string(levels[5]), *message->payload);
    }
    return Seconds(Clock::now() - start) / UpdateMessages * 1e9;
}

// Times one Update call over a backlog queued through HandleMQTTMessage, with a fresh offline
// handler each run.
double UpdatePerMessage(DeviceScene& scene, const std::vector<std::string>& topics) {
    auto link = Nubix::MQTTHandler::CreateOffline();
    for (auto* device : scene.devices) {
        // Earlier runs, the router's included, have added to this counter; without the reset the
        // check below would count their messages too.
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
        // The devices outlive link, which is destroyed on return, so they must let go of it first.
        device->SetMQTTHandler(nullptr);
    }
    // Each payload has size one, so the sizes added up in OnEvent equal the number of messages
    // delivered.
    if (received != UpdateMessages)
        std::fprintf(stderr, "dispatched %zu of %d\n", received, UpdateMessages);
    return seconds / UpdateMessages * 1e9;
}

// Takes the smallest time, since disturbance from the rest of the machine only adds to it. The
// first measurement is made even if runs is below one.
template <class F> double BestOf(int runs, F measure) {
    double best = measure();
    for (int i = 1; i < runs; ++i)
        best = std::min(best, measure());
    return best;
}

} // namespace

void UpdateCost(Figures& figures) {
    // 6 must come before 1000: the growth figures below divide by the 6-device results already
    // stored.
    for (int devices : {6, 1000}) {
        DeviceScene scene(devices);
        for (Target target : {Target::First, Target::Last, Target::RoundRobin}) {
            const auto topics = EventTopics(devices, target);
            const double strings = BestOf(3, [&] { return BaselinePerMessage(topics, SplitToStrings); });
            const double views = BestOf(3, [&] { return BaselinePerMessage(topics, SplitToViews); });
            const double route = BestOf(3, [&] { return RoutePerMessage(scene, topics); });
            const double update = BestOf(3, [&] { return UpdatePerMessage(scene, topics); });
            const std::string name = "dispatch " + std::to_string(devices) + " devices " + TargetName(target);
            figures[name + " ns"] = update;
            figures[name + " / pop+split"] = update / strings;
            figures[name + " / pop+view split"] = update / views;
            figures[name + " / pop+view split+id lookup"] = update / route;
            figures["router " + std::to_string(devices) + " devices " + TargetName(target) + " ns"] = route;
            if (devices == 1000) {
                const std::string six = std::string(" 6 devices ") + TargetName(target) + " ns";
                // If the link goes from 100 to 130 ns (1.3) and the router from 80 to 100 (1.25),
                // the growth beyond the router's is 1.04.
                const double growth = update / figures["dispatch" + six];
                const double routerGrowth = route / figures["router" + six];
                figures[std::string("dispatch ") + TargetName(target) + " 1000 / 6 devices"] = growth;
                figures[std::string("router ") + TargetName(target) + " 1000 / 6 devices"] = routerGrowth;
                figures[std::string("dispatch ") + TargetName(target) + " 1000 / 6 devices, beyond the router's"] =
                    growth / routerGrowth;
            }
            // These names carry no target, so only the single-topic First case fills them.
            if (target == Target::First) {
                figures["baseline " + std::to_string(devices) + " pop+split ns"] = strings;
                figures["baseline " + std::to_string(devices) + " pop+view split ns"] = views;
                figures["baseline " + std::to_string(devices) + " pop+view split+id lookup ns"] = route;
            }
        }
    }
}

} // namespace LinkBench
